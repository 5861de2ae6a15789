/*
 * Keeps a profile's cookies and an outside store in step, with text lines as the common form. The
 * engine's cookieAdded signal carries cookies out; SyncCookies carries them in, comparing first
 * the store's version number and then its lines with known_. ShareCookies has to come first: until
 * then source_ holds no functions and SyncCookies returns at once.
 */
#include "platform/qt/cookie_sharing_page.h"

#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include "platform/qt/cookie_lines.h"

namespace xl::qt {

CookieSharingPage::CookieSharingPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {}

void CookieSharingPage::ShareCookies(CookieSource source) {
    source_ = std::move(source);
    // Another source counts its versions separately, so an equal number must not suppress the
    // first sync.
    seen_version_.reset();
    connect(profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded, this,
            [this](const QNetworkCookie& cookie) {
                const std::string line = ToNetscapeLine(cookie);
                // Noted here so that a later sync which gets the same line back does not set the
                // cookie again.
                known_.insert(line);
                if (source_.add) source_.add(line);
            });
    SyncCookies();
}

void CookieSharingPage::SyncCookies() {
    if (!source_.version || !source_.all) return;
    // The number is read first: a change made while the lines are read shows next time.
    const uint64_t version = source_.version();
    if (seen_version_ == version) return;
    seen_version_ = version;
    const std::vector<std::string> lines = source_.all();
    std::vector<std::string> fresh;
    for (const std::string& line : lines) {
        if (!known_.contains(line)) fresh.push_back(line);
    }
    AddCookies(fresh);
    // Replaced, not merged: a line the store has dropped leaves the set, and counts as fresh if it
    // returns.
    known_ = std::set<std::string>(lines.begin(), lines.end());
}

void CookieSharingPage::AddCookies(const std::vector<std::string>& lines) {
    QWebEngineCookieStore* store = profile()->cookieStore();
    for (const auto& line : lines) {
        if (const auto c = FromNetscapeLine(line)) store->setCookie(c->cookie, c->origin);
    }
}

bool CookieSharingPage::acceptNavigationRequest(const QUrl& url, NavigationType type,
                                                bool main_frame) {
    // Pages that navigate by themselves carry the shared cookies too.
    if (main_frame) SyncCookies();
    return QWebEnginePage::acceptNavigationRequest(url, type, main_frame);
}

}  // namespace xl::qt
