/*
 * Decides which player links may be followed: PlayerLinkAddress takes the address out of a link,
 * and IsCloudOrigin judges the page that asked. Both compare scheme, host and port with the
 * cloud's address.
 */
#include "ui/main/player_link.h"

#include <QUrlQuery>

namespace xl {
namespace {

// Longer than any stream address of the cloud; a bigger link is no request of the page.
constexpr int kMaxLinkBytes = 8192;

bool IsWeb(const QUrl& url) {
    return url.scheme() == "http" || url.scheme() == "https";
}

bool SameHostAndPort(const QUrl& a, const QUrl& b) {
    // A missing port counts as the scheme's default, so an http address without one equals the
    // same host with port 80.
    const int default_a = a.scheme() == "https" ? 443 : 80;
    const int default_b = b.scheme() == "https" ? 443 : 80;
    return a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(default_a) == b.port(default_b);
}

}  // namespace

std::optional<QUrl> PlayerLinkAddress(const QUrl& link, const QUrl& cloud) {
    if (link.scheme() != kPlayerLinkScheme || link.path() != "open" ||
        link.toEncoded().size() > kMaxLinkBytes)
        return std::nullopt;
    // The address travels percent-encoded inside the query; it is decoded first, then parsed
    // strictly, so malformed text yields an invalid URL.
    const QString text = QUrlQuery(link).queryItemValue("url", QUrl::FullyDecoded);
    const QUrl address(text, QUrl::StrictMode);
    if (!address.isValid() || !IsWeb(address) || address.scheme() != cloud.scheme() ||
        !address.userInfo().isEmpty() || !SameHostAndPort(address, cloud))
        return std::nullopt;
    return address;
}

bool IsCloudOrigin(const QUrl& origin, const QUrl& cloud) {
    return IsWeb(origin) && origin.scheme() == cloud.scheme() && SameHostAndPort(origin, cloud);
}

}  // namespace xl
