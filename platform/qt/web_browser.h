// The browser control on Qt WebEngine. It uses an in-memory profile of its own, plays media
// without a user gesture, and opens pages that ask for a new window in itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/qt/browser_control.h"

class QWebEngineView;

namespace xl::qt {

// Prepares the process for the engine; call before the QApplication exists. As root the
// engine's sandbox cannot run, so it is switched off there.
void PrepareWebEngine();

class WebBrowser : public BrowserControl {
  public:
    explicit WebBrowser(QWidget* parent);

    QWidget* Widget() override;
    void Navigate(const Text& address) override;
    Text Address() const override;
    Text DocumentTitle() const override;
    void SetPageLoadedHandler(std::function<void()> handler) override;
    void AddCookies(const std::vector<std::string>& lines) override;

    // Every cookie the engine stores reaches sink as a Netscape line.
    void ForwardCookies(std::function<void(const std::string&)> sink);

  private:
    QWebEngineView* view_;
    std::function<void()> loaded_;
};

}  // namespace xl::qt
