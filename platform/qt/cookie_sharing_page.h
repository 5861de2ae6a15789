// A web page that shares its profile's cookies with another cookie store: what the engine stores
// goes there at once, and what that store gained reaches the engine before each navigation.
#pragma once

#include <QWebEnginePage>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace xl::qt {

// The other store, with cookies as Netscape cookie-file lines.
struct CookieSource {
    std::function<uint64_t()> version;  // grows with every change of the store
    std::function<std::vector<std::string>()> all;
    std::function<void(const std::string&)> add;
};

class CookieSharingPage : public QWebEnginePage {
  public:
    CookieSharingPage(QWebEngineProfile* profile, QObject* parent);

    void ShareCookies(CookieSource source);
    // Gives the engine the cookies it has not seen yet; cheap when the store did not change.
    void SyncCookies();

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) override;

  private:
    void AddCookies(const std::vector<std::string>& lines);

    CookieSource source_;
    std::optional<uint64_t> seen_version_;
    // Lines the engine is known to hold, so an unchanged cookie is not set again.
    std::set<std::string> known_;
};

}  // namespace xl::qt
