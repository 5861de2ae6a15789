// Our own page, in Chinese, for a site that cannot be reached, in place of the engine's English
// error page: what failed, what to check, and a link that tries again.
#pragma once

class QWebEngineView;

namespace xl {

// From now on a load of view that fails because nothing answered (refused, timed out, the name
// not found) shows UnreachablePage under the address that failed.
void ShowOwnPageWhenUnreachable(QWebEngineView* view);

}  // namespace xl
