// BitTorrent v1 info hashes as the links and the listing carry them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace xl::cloud {

// 40 hex digits in any letter case, or the 32-digit base-32 form magnet links may use, as 40
// upper-case hex digits; nothing for anything else.
[[nodiscard]] std::optional<std::string> NormalizeInfoHash(std::string_view text);

// SHA-1 of bytes as 40 upper-case hex digits.
std::string Sha1Hex(std::string_view bytes);

}  // namespace xl::cloud
