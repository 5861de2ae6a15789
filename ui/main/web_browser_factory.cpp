#include "ui/main/web_browser_factory.h"

#include <QCoreApplication>
#include <QWebEngineView>

#include "net/cookie_store.h"
#include "net/http_request.h"
#include "platform/qt/web_browser.h"
#include "ui/main/unreachable_page.h"

namespace xl {

std::unique_ptr<qt::BrowserControl> MakeWebBrowser(QWidget* parent) {
    auto browser = std::make_unique<qt::WebBrowser>(parent);
    browser->ShareCookies(qt::CookieSource{cookies::Version, cookies::All, cookies::Add});
    if (auto* view = qobject_cast<QWebEngineView*>(browser->Widget()))
        ShowOwnPageWhenUnreachable(view);
    return browser;
}

void InstallWindowPump() {
    SetThreadPump([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
}

}  // namespace xl
