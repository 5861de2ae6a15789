#include "platform/percent.h"

#include "platform/hex.h"

namespace xl {

std::string PercentEscape(std::string_view s, bool (*keep)(unsigned char)) {
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (keep(b)) {
            out += c;
        } else {
            out += '%';
            out += kHexUpper[b >> 4];
            out += kHexUpper[b & 0x0F];
        }
    }
    return out;
}

}  // namespace xl
