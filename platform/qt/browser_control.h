// The web-browser control as the windows see it: writing the address navigates; the address and
// the document title can be read; a handler hears when a page has been loaded; the history can be
// walked; a page may ask to fill the screen, and be told to leave it.
#pragma once

#include <QWidget>
#include <functional>

#include "platform/text.h"

namespace xl::qt {

class BrowserControl {
  public:
    virtual ~BrowserControl() = default;

    // The surface the window lays out and enables.
    virtual QWidget* Widget() = 0;
    virtual void Navigate(const Text& address) = 0;
    virtual Text Address() const = 0;
    virtual Text DocumentTitle() const = 0;
    virtual void SetPageLoadedHandler(std::function<void()> handler) = 0;
    virtual void Back() = 0;
    virtual void Forward() = 0;
    // The page's requests to enter (true) or leave (false) fullscreen, already granted.
    virtual void SetFullScreenHandler(std::function<void(bool on)> handler) = 0;
    // Asks the page to leave fullscreen; its handler then hears false.
    virtual void ExitFullScreen() = 0;
};

}  // namespace xl::qt
