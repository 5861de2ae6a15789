// The one place where a window's events run nested inside one of its handlers. Some handlers
// must have their outcome when they return (a blocking request on the window thread, a login
// whose result the button shows at once) and yet keep the window alive while they wait.
#pragma once

#include <QEventLoop>

namespace xl::qt {

// Lets the calling thread's pending events run. A handler that runs inside this call and gets
// here again returns at once without running any (false), so the nesting is never deeper than
// one handler: that handler then waits without the window's events.
bool PumpWindowEvents(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

}  // namespace xl::qt
