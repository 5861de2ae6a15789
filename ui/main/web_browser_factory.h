// The real browser control for MainWin, its cookies joined with the request engine's.
#pragma once

#include <memory>

#include "platform/qt/browser_control.h"

namespace xl {

// The engine's cookies go to the request engine as they are set, and every cookie the request
// engine holds is in the engine before each navigation. A site that does not answer gets our
// own page instead of the engine's English one.
std::unique_ptr<qt::BrowserControl> MakeWebBrowser(QWidget* parent);

// Lets window events run while a request on the window thread waits for the network.
void InstallWindowPump();

}  // namespace xl
