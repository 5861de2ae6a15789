/*
 * Brings info hashes to one spelling, upper-case hex, so that equal hashes compare equal as
 * strings; the length alone picks the base-32 or the hex reading.
 */
#include "cloud/library/info_hash.h"

#include <libtorrent/hasher.hpp>

#include "platform/hex.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

int Base32Value(char c) {
    const char u = UpperAscii(c);
    if (u >= 'A' && u <= 'Z') return u - 'A';
    if (u >= '2' && u <= '7') return u - '2' + 26;
    return -1;
}

std::optional<std::string> Base32ToHex(std::string_view text) {
    std::string bytes;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const int v = Base32Value(c);
        if (v < 0) return std::nullopt;
        buffer = (buffer << 5) | static_cast<unsigned>(v);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            // For "MF" the values 12 and 5 make 389 in 10 bits; shifting out the 2 spare bits
            // leaves 97, one byte, and the spare bits wait for the next digit.
            bytes += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    // 32 digits of 5 bits are exactly 20 bytes, so no bits are left over.
    return HexEncode(bytes, true);
}

}  // namespace

std::optional<std::string> NormalizeInfoHash(std::string_view text) {
    if (text.size() == 32) return Base32ToHex(text);
    if (text.size() != 40) return std::nullopt;
    for (const char c : text)
        if (HexDigitValue(c) < 0) return std::nullopt;
    return ToUpperAscii(text);
}

std::string Sha1Hex(std::string_view bytes) {
    lt::hasher h(bytes.data(), static_cast<int>(bytes.size()));
    const lt::sha1_hash digest = h.final();
    return HexEncode(std::string_view(digest.data(), digest.size()), true);
}

}  // namespace xl::cloud
