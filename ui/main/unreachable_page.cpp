/*
 * Watches a page's load events and swaps in a local error page when a load failed for want of an
 * answer. NothingAnswered picks those failures, UnreachablePage builds the HTML from the address
 * and error text, and a zero-delay timer sets it once the engine's signal has returned.
 */
#include "ui/main/unreachable_page.h"

#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdlib>

namespace xl {
namespace {

// Chromium's net::ERR_TIMED_OUT, which Qt files under its internal errors.
constexpr int kTimedOut = 7;

// Failures in other domains, such as an HTTP error status, mean that something did answer, so they
// are left to the engine.
bool NothingAnswered(const QWebEngineLoadingInfo& info) {
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return false;
    switch (info.errorDomain()) {
        case QWebEngineLoadingInfo::ConnectionErrorDomain:
        case QWebEngineLoadingInfo::DnsErrorDomain:
            return true;
        case QWebEngineLoadingInfo::InternalErrorDomain:
            // Chromium's error codes are negative, so a timeout is -7; abs() lets it match the
            // positive constant.
            return std::abs(info.errorCode()) == kTimedOut;
        default:
            return false;
    }
}

// The page for address, with the engine's own words for the error as a detail.
QString UnreachablePage(const QUrl& address, const QString& error) {
    // The reader sees the display form, while the retry link needs the encoded one; both are
    // escaped because an address can contain & or quotes.
    const QString shown = address.toDisplayString().toHtmlEscaped();
    const QString target = QString::fromUtf8(address.toEncoded()).toHtmlEscaped();
    // All three values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls, a %20 inside the address could be taken for a marker.
    return QStringLiteral(
               "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
               "<title>无法连接云点播服务</title><style>"
               "body{font-family:sans-serif;margin:2em;color:#333;background:#fff}"
               "code{word-break:break-all}small{color:#888}</style></head><body>"
               "<h2 id=\"unreachable\">无法连接云点播服务</h2>"
               "<p>打开 <code>%1</code> 时对方没有回答。</p>"
               "<p>请检查：</p><ul>"
               "<li>网络是否连通；</li>"
               "<li>云点播服务是否正在运行（在本机使用时，先启动 xinglan-cloud）；</li>"
               "<li>地址是否写对，防火墙或代理是否挡住了它。</li></ul>"
               "<p><a id=\"retry\" href=\"%2\">重试</a></p>"
               "<p><small>%3</small></p></body></html>")
        .arg(shown, target, error.toHtmlEscaped());
}

}  // namespace

void ShowOwnPageWhenUnreachable(QWebEngineView* view) {
    // The page is looked up once, so one given to the view later is not watched.
    QWebEnginePage* page = view->page();
    QObject::connect(
        page, &QWebEnginePage::loadingChanged, page, [page](const QWebEngineLoadingInfo& info) {
            if (!NothingAnswered(info)) return;
            // The address and HTML are copied out now, since info is not kept beyond the signal
            // and the timer fires later.
            const QUrl failed = info.url();
            const QString html = UnreachablePage(failed, info.errorString());
            // Not from inside the engine's own notification.
            QTimer::singleShot(0, page, [page, html, failed] { page->setHtml(html, failed); });
        });
}

}  // namespace xl
