// Which links the ftp proxy takes and the address the play page's video plays them from.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace xl::cloud {

// The route the proxy answers on; the link travels escaped in its "u" parameter.
inline constexpr std::string_view kFtpMediaPath = "/ftp-media";

// ftp:// or ftps:// with a host and a file path, in the form it is fetched: bytes a URL may
// not carry (blanks, non-ASCII names) percent-escaped, escapes already there kept. Nothing
// for another scheme, a control byte (escaped or not), a folder, or more than max_bytes once
// escaped.
[[nodiscard]] std::optional<std::string> FtpFetchUrl(std::string_view link, std::size_t max_bytes);

// "/ftp-media?u=<the escaped link>" for the play page's video; empty when the proxy would
// refuse the link (see FtpFetchUrl).
std::string FtpMediaAddress(std::string_view link, std::size_t max_bytes = 2048);

// The link's last path segment, for its media type.
std::string FtpFileName(std::string_view url);

}  // namespace xl::cloud
