// The web-browser control as the windows see it: writing the address navigates; the address and
// the document title can be read; a handler hears when a page has been loaded.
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
};

}  // namespace xl::qt
