/*
 * Normalises a direct link into the URL to fetch, wraps it as the proxy's own address, and takes a
 * file name from it. HttpMediaAddress relies on HttpFetchUrl for refusals.
 */
#include "cloud/direct/direct_link.h"

#include "cloud/fetch/fetch_link.h"
#include "platform/percent.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

std::string_view AfterScheme(std::string_view link) {
    if (StartsWithNoCase(link, "http://")) return link.substr(7);
    if (StartsWithNoCase(link, "https://")) return link.substr(8);
    return {};
}

}  // namespace

std::optional<std::string> HttpFetchUrl(std::string_view link, std::size_t max_bytes) {
    // The fragment is the player's business; no server ever sees it.
    link = link.substr(0, link.find('#'));
    auto url = EscapedLink(link, max_bytes, StaysInUrl);
    if (!url) return std::nullopt;
    const std::string_view rest = AfterScheme(*url);
    const auto host_end = rest.find_first_of("/?");
    if (rest.empty() || host_end == 0) return std::nullopt;
    return url;
}

std::string HttpMediaAddress(std::string_view link, std::size_t max_bytes) {
    const auto url = HttpFetchUrl(link, max_bytes);
    if (!url) return {};
    std::string address(kHttpMediaPath);
    address += "?u=";
    // Escaped as a whole, so an "&" in the link cannot end the "u" parameter.
    address += PercentEscape(*url, IsUnreserved);
    return address;
}

std::string HttpFileName(std::string_view url) {
    // The query goes first, as it may hold slashes: "/a/b.mp4?x=/c" gives "b.mp4".
    url = url.substr(0, url.find_first_of("?#"));
    return std::string(url.substr(url.rfind('/') + 1));
}

}  // namespace xl::cloud
