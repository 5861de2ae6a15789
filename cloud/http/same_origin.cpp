/*
 * Reduces addresses to comparable origins and checks a request's claimed page against its Host.
 * Both sides of that check go through OriginOf, so letter case and a spelled-out default port make
 * no difference.
 */
#include "cloud/http/same_origin.h"

#include "platform/text_util.h"

namespace xl::cloud {
namespace {

// The authority without the scheme's default port.
std::string_view WithoutDefaultPort(std::string_view authority, std::string_view scheme) {
    const std::string_view port = scheme == "https" ? ":443" : ":80";
    if (authority.ends_with(port)) authority.remove_suffix(port.size());
    return authority;
}

}  // namespace

std::string OriginOf(std::string_view address) {
    const size_t colon = address.find("://");
    if (colon == std::string_view::npos || colon == 0) return "";
    const std::string scheme = ToLowerAscii(address.substr(0, colon));
    std::string_view rest = address.substr(colon + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (rest.empty() || rest.find('@') != std::string_view::npos) return "";
    return scheme + "://" + ToLowerAscii(WithoutDefaultPort(rest, scheme));
}

bool FromOwnPage(const Request& req) {
    std::string claimed = req.Header("Origin");
    // Referer is read only without Origin. A claim of "null" has no "://", so OriginOf gives an
    // empty string and the request is refused.
    if (claimed.empty()) {
        const std::string referer = req.Header("Referer");
        if (referer.empty()) return true;
        claimed = referer;
    }
    const std::string host = req.Header("Host");
    const std::string origin = OriginOf(claimed);
    // The service speaks plain HTTP only, so its own pages are always "http://".
    return !host.empty() && !origin.empty() && origin == OriginOf("http://" + host + "/");
}

void ForbidFraming(Response& res) {
    res.SetHeader("X-Frame-Options", "DENY");
    res.SetHeader("Content-Security-Policy", "frame-ancestors 'none'");
}

}  // namespace xl::cloud
