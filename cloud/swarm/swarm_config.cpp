/*
 * Reads digits and an optional binary-unit letter, which becomes a left shift; out is written only
 * on success.
 */
#include "cloud/swarm/swarm_config.h"

#include <cctype>
#include <charconv>

namespace xl::cloud {

bool ParseSize(const std::string& text, std::uint64_t& out) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr == text.data()) return false;
    int shift = 0;
    if (ptr != end) {
        // After the unit letter only a single B may follow: 64k and 64KB pass, 64KiB fails here,
        // 64B in the switch.
        if (ptr + 1 != end && !(ptr + 2 == end && (ptr[1] == 'B' || ptr[1] == 'b'))) return false;
        switch (std::toupper(static_cast<unsigned char>(*ptr))) {
            case 'K':
                shift = 10;
                break;
            case 'M':
                shift = 20;
                break;
            case 'G':
                shift = 30;
                break;
            case 'T':
                shift = 40;
                break;
            default:
                return false;
        }
    }
    // Checked before the shift, which would silently drop high bits: with T the largest value is
    // 16777215.
    if (value > (UINT64_MAX >> shift)) return false;
    out = value << shift;
    return true;
}

}  // namespace xl::cloud
