// The 4-byte big-endian length that frames a message between two of our own processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xl {

inline constexpr size_t kLengthPrefixSize = 4;

inline std::string EncodeLength32(uint32_t n) {
    std::string out(kLengthPrefixSize, '\0');
    for (size_t i = 0; i < kLengthPrefixSize; ++i)
        out[i] = static_cast<char>((n >> (8 * (kLengthPrefixSize - 1 - i))) & 0xFF);
    return out;
}

// The length in the first four bytes; the caller makes sure there are four.
inline uint32_t DecodeLength32(std::string_view bytes) {
    uint32_t n = 0;
    for (size_t i = 0; i < kLengthPrefixSize; ++i)
        n = (n << 8) | static_cast<unsigned char>(bytes[i]);
    return n;
}

}  // namespace xl
