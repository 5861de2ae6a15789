// The program's side of "用外部播放器打开": the browser's engine hands links of the player
// scheme to this handler instead of loading them; it opens what PlayerLinkAddress allows with
// mpv, VLC or the desktop's default, whichever exists, and answers with a small page that tells
// the play page what happened.
#pragma once

#include <QUrl>

class QWebEngineProfile;

namespace xl {

// Makes the scheme known to the engine; call before the first web engine object exists (later
// calls do nothing). Safe to call more than once.
void RegisterPlayerLinkScheme();

// From now on profile's pages on cloud (an address of the cloud's web site) may ask for players.
void HandlePlayerLinks(QWebEngineProfile* profile, const QUrl& cloud);

}  // namespace xl
