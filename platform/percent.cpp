/*
 * Escapes and decodes byte by byte, with no knowledge of characters or URL parts. For decoding to
 * give back any text, keep must reject "%".
 */
#include "platform/percent.h"

#include "platform/hex.h"
#include "platform/text_util.h"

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

std::string PercentDecode(std::string_view s, bool plus_is_blank) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // The bound makes sure two characters follow: "%41" gives 4 * 16 + 1 = 65, "A", while "%4"
        // is copied as it is.
        const int high = s[i] == '%' && i + 2 < s.size() ? HexDigitValue(s[i + 1]) : -1;
        const int low = high >= 0 ? HexDigitValue(s[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += plus_is_blank && s[i] == '+' ? ' ' : s[i];
        }
    }
    return out;
}

}  // namespace xl
