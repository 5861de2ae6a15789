/*
 * Escapes byte by byte, so a multi-byte character becomes one escape for each of its bytes that
 * keep turns down; empty input gives an empty string.
 */
#include "cloud/percent.h"

namespace xl::cloud {

std::string PercentEscape(std::string_view s, bool (*keep)(unsigned char)) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        // Without the cast a byte from 0x80 up could be negative and index before kDigits; 0xE4
        // gives digits 14 and 4, "%E4".
        const auto b = static_cast<unsigned char>(c);
        if (keep(b)) {
            out += c;
        } else {
            out += '%';
            out += kDigits[b >> 4];
            out += kDigits[b & 0x0F];
        }
    }
    return out;
}

}  // namespace xl::cloud
