// The browser control on Qt WebEngine. It uses an in-memory profile of its own, plays media
// without a user gesture, opens pages that ask for a new window in itself, and grants a page's
// fullscreen requests (the window decides how to fill the screen).
#pragma once

#include <functional>

#include "platform/qt/browser_control.h"
#include "platform/qt/cookie_sharing_page.h"

class QWebEngineView;

namespace xl::qt {

// Prepares the process for the engine; call before the QApplication exists. As root the
// engine's sandbox cannot run, so it is switched off there.
void PrepareWebEngine();

class WebBrowser : public BrowserControl {
  public:
    explicit WebBrowser(QWidget* parent);
    ~WebBrowser() override;
    WebBrowser(const WebBrowser&) = delete;
    WebBrowser& operator=(const WebBrowser&) = delete;

    QWidget* Widget() override;
    void Navigate(const Text& address) override;
    Text Address() const override;
    Text DocumentTitle() const override;
    void SetPageLoadedHandler(std::function<void()> handler) override;
    void Back() override;
    void Forward() override;
    void SetFullScreenHandler(std::function<void(bool on)> handler) override;
    void ExitFullScreen() override;

    // Every cookie the engine stores goes to source at once; what source gained reaches the
    // engine before the next navigation.
    void ShareCookies(CookieSource source);

  private:
    QWebEngineView* view_;
    CookieSharingPage* page_;  // owned by the view
    std::function<void()> loaded_;
    QMetaObject::Connection new_window_;
    QMetaObject::Connection loaded_connection_;
    std::function<void(bool)> full_screen_;
    QMetaObject::Connection full_screen_connection_;
};

}  // namespace xl::qt
