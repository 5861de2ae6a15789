/*
 * Puts a web engine view and its cookie-sharing page behind the browser control's methods. The
 * constructor builds profile, page and view and connects three signals: requests for a new window
 * load in the same view, while finished loads and fullscreen requests reach the handlers the
 * caller has set. The view is left to its parent widget, so the destructor cuts the connections
 * that capture this object instead of deleting the view.
 */
#include "platform/qt/web_browser.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "platform/qt/cookie_sharing_page.h"
#include "platform/qt/qt_text.h"

namespace xl::qt {

void PrepareWebEngine() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Qt WebEngine needs shared OpenGL contexts, and Qt honours this attribute only if it is set
    // before the application object is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

WebBrowser::WebBrowser(QWidget* parent) : view_(new QWebEngineView(parent)) {
    // No storage name: cookies and cache stay in memory and parallel runs never share a folder.
    auto* profile = new QWebEngineProfile;
    // As a child of the view the page goes with it, so page_ is valid for as long as view_ is.
    page_ = new CookieSharingPage(profile, view_);
    QWebEnginePage* page = page_;
    // A profile must outlive its pages: as the page's child it goes after the page is gone,
    // whoever deletes the view.
    profile->setParent(page);
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    // The connection is kept so that the destructor can cut it while the view lives on; with view_
    // as context it also ends with the view.
    new_window_ = QObject::connect(
        page, &QWebEnginePage::newWindowRequested, view_,
        [this](QWebEngineNewWindowRequest& request) { view_->setUrl(request.requestedUrl()); });
    view_->setPage(page);
    loaded_connection_ =
        QObject::connect(view_, &QWebEngineView::loadFinished, view_, [this](bool) {
            // Runs for failed loads too, as the result is ignored. The handler is looked up at
            // each call, so it may be set or replaced at any time.
            if (loaded_) loaded_();
        });
    full_screen_connection_ = QObject::connect(page, &QWebEnginePage::fullScreenRequested, view_,
                                               [this](QWebEngineFullScreenRequest request) {
                                                   // Both entering and leaving arrive as requests and
                                                   // are accepted before the handler hears of them;
                                                   // toggleOn tells which it is.
                                                   request.accept();
                                                   if (full_screen_)
                                                       full_screen_(request.toggleOn());
                                               });
}

WebBrowser::~WebBrowser() {
    // The view may outlive this object (its parent deletes it later); it must not call back here.
    QObject::disconnect(new_window_);
    QObject::disconnect(loaded_connection_);
    QObject::disconnect(full_screen_connection_);
}

QWidget* WebBrowser::Widget() {
    return view_;
}

void WebBrowser::Navigate(const Text& address) {
    // Hands over the cookies ahead of the load; the sync in acceptNavigationRequest then returns
    // early unless the store has changed in between.
    page_->SyncCookies();
    view_->setUrl(QUrl(ToQString(address)));
}

Text WebBrowser::Address() const {
    // Fully encoded, the address is plain ASCII, so the code page conversion loses nothing: "é" in
    // a path stays "%C3%A9".
    return ToText(view_->url().toString(QUrl::FullyEncoded));
}

Text WebBrowser::DocumentTitle() const {
    return ToText(view_->title());
}

void WebBrowser::SetPageLoadedHandler(std::function<void()> handler) {
    loaded_ = std::move(handler);
}

void WebBrowser::Back() {
    view_->back();
}

void WebBrowser::Forward() {
    view_->forward();
}

void WebBrowser::SetFullScreenHandler(std::function<void(bool on)> handler) {
    full_screen_ = std::move(handler);
}

void WebBrowser::ExitFullScreen() {
    page_->triggerAction(QWebEnginePage::ExitFullScreen);
}

void WebBrowser::ShareCookies(CookieSource source) {
    page_->ShareCookies(std::move(source));
}

}  // namespace xl::qt
