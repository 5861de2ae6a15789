/*
 * Screens a link for control bytes and length, then escapes it.
 */
#include "cloud/fetch/fetch_link.h"

#include "platform/percent.h"

namespace xl::cloud {
namespace {

bool HasControlByte(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

}  // namespace

std::optional<std::string> EscapedLink(std::string_view link, std::size_t max_bytes,
                                       bool (*keep)(unsigned char)) {
    // Decoded as well, so "%0A" is refused like a raw line break.
    if (link.size() > max_bytes || HasControlByte(link) ||
        HasControlByte(PercentDecode(link, false)))
        return std::nullopt;
    std::string url = PercentEscape(link, keep);
    // Escaping turns one byte into three, so the length is checked again.
    if (url.size() > max_bytes) return std::nullopt;
    return url;
}

}  // namespace xl::cloud
