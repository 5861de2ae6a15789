// Which direct links the service fetches itself and the address it answers them on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace xl::cloud {

// The route the proxy answers on; the link travels escaped in its "u" parameter.
inline constexpr std::string_view kHttpMediaPath = "/http-media";

// http:// or https:// with a host, in the form it is fetched: bytes a URL may not carry
// (blanks, non-ASCII names) percent-escaped, escapes already there kept, a fragment dropped.
// Nothing for another scheme, a control byte (escaped or not), no host, or more than max_bytes
// once escaped.
[[nodiscard]] std::optional<std::string> HttpFetchUrl(std::string_view link, std::size_t max_bytes);

// "/http-media?u=<the escaped link>", the service's own address of a direct link, for a player
// or a converter; empty when the proxy would refuse the link (see HttpFetchUrl).
std::string HttpMediaAddress(std::string_view link, std::size_t max_bytes = 2048);

// The last segment of the url's path, for its media type when the origin names none.
std::string HttpFileName(std::string_view url);

}  // namespace xl::cloud
