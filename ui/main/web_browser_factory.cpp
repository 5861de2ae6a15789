#include "ui/main/web_browser_factory.h"

#include <QWebEngineView>

#include "net/cookie_store.h"
#include "net/http_request.h"
#include "platform/qt/web_browser.h"
#include "platform/qt/window_pump.h"
#include "ui/main/player_link_handler.h"
#include "ui/main/unreachable_page.h"
#include "xl/endpoints.h"

namespace xl {

std::unique_ptr<qt::BrowserControl> MakeWebBrowser(QWidget* parent) {
    RegisterPlayerLinkScheme();
    auto browser = std::make_unique<qt::WebBrowser>(parent);
    browser->ShareCookies(qt::CookieSource{cookies::Version, cookies::All, cookies::Add});
    if (auto* view = qobject_cast<QWebEngineView*>(browser->Widget())) {
        ShowOwnPageWhenUnreachable(view);
        // The play page asks for another player through links the program opens itself.
        HandlePlayerLinks(view->page()->profile(), QUrl(endpoints::NoticePageAddress));
    }
    return browser;
}

// A blocking request on the window thread lets the window's events run between its reads, through
// the program's one nested pump.
void InstallWindowPump() {
    SetThreadPump([] { (void)qt::PumpWindowEvents(); });
}

}  // namespace xl
