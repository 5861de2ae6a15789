// The common checks on a link the service is asked to fetch from another server.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace xl::cloud {

// link with every byte keep refuses percent-escaped (blanks, non-ASCII names), escapes already
// there kept. Nothing for a control byte, escaped or not (a line break must never reach a
// request line or an ftp command), or for more than max_bytes before or after escaping.
[[nodiscard]] std::optional<std::string> EscapedLink(std::string_view link, std::size_t max_bytes,
                                                     bool (*keep)(unsigned char));

}  // namespace xl::cloud
