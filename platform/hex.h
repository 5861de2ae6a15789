/*
 * Turns bytes into hexadecimal text, high digit first, through one of two digit tables.
 */
#pragma once

#include <string>
#include <string_view>

namespace xl {

inline constexpr char kHexUpper[] = "0123456789ABCDEF";
inline constexpr char kHexLower[] = "0123456789abcdef";

// Two hexadecimal digits for every byte.
inline std::string HexEncode(std::string_view bytes, bool upper) {
    const char* digits = upper ? kHexUpper : kHexLower;
    std::string out(bytes.size() * 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Unsigned first, since a negative char would index before the table: 0xA7 gives 10 and 7,
        // "A7".
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[2 * i] = digits[b >> 4];
        out[2 * i + 1] = digits[b & 0x0F];
    }
    return out;
}

}  // namespace xl
