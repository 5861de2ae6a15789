#include "platform/qt/web_browser.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QWebEngineCookieStore>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "platform/qt/cookie_lines.h"
#include "platform/qt/qt_text.h"

namespace xl::qt {

void PrepareWebEngine() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

WebBrowser::WebBrowser(QWidget* parent) : view_(new QWebEngineView(parent)) {
    // No storage name: cookies and cache stay in memory and parallel runs never share a folder.
    auto* profile = new QWebEngineProfile;
    auto* page = new QWebEnginePage(profile, view_);
    // A profile must outlive its pages: as the page's child it goes after the page is gone,
    // whoever deletes the view.
    profile->setParent(page);
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    QObject::connect(
        page, &QWebEnginePage::newWindowRequested,
        [this](QWebEngineNewWindowRequest& request) { view_->setUrl(request.requestedUrl()); });
    view_->setPage(page);
    QObject::connect(view_, &QWebEngineView::loadFinished, [this](bool) {
        if (loaded_) loaded_();
    });
}

QWidget* WebBrowser::Widget() {
    return view_;
}

void WebBrowser::Navigate(const Text& address) {
    view_->setUrl(QUrl(ToQString(address)));
}

Text WebBrowser::Address() const {
    return ToText(view_->url().toString(QUrl::FullyEncoded));
}

Text WebBrowser::DocumentTitle() const {
    return ToText(view_->title());
}

void WebBrowser::SetPageLoadedHandler(std::function<void()> handler) {
    loaded_ = std::move(handler);
}

void WebBrowser::ForwardCookies(std::function<void(const std::string&)> sink) {
    QObject::connect(
        view_->page()->profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded, view_,
        [sink = std::move(sink)](const QNetworkCookie& cookie) { sink(ToNetscapeLine(cookie)); });
}

void WebBrowser::AddCookies(const std::vector<std::string>& lines) {
    QWebEngineCookieStore* store = view_->page()->profile()->cookieStore();
    for (const auto& line : lines) {
        if (const auto c = FromNetscapeLine(line)) store->setCookie(c->cookie, c->origin);
    }
}

}  // namespace xl::qt
