#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "links/codecs.h"

namespace xl {
namespace {

// How many input bytes Base64Decode works through between two calls of the pump.
constexpr size_t kPumpEvery = 64 * 1024;

// Value of each alphabet byte; -1 for bytes outside it. The URL-safe "-" and "_" read as "+"
// and "/", so a link copied from such a source still decodes.
constexpr std::array<int, 256> MakeTable() {
    std::array<int, 256> t{};
    t.fill(-1);
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
    t['-'] = 62;
    t['_'] = 63;
    return t;
}
constexpr auto kValues = MakeTable();

// Each character's value shifted to its place in a group of four, so that a group's three bytes
// are the OR of four lookups; characters outside the alphabet (and "=") carry kBad instead.
constexpr uint32_t kBad = 0x80000000u;
constexpr std::array<uint32_t, 256> MakeShifted(int shift) {
    std::array<uint32_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = kValues[c] < 0 ? kBad : static_cast<uint32_t>(kValues[c]) << shift;
    return t;
}
constexpr auto kShift18 = MakeShifted(18);
constexpr auto kShift12 = MakeShifted(12);
constexpr auto kShift6 = MakeShifted(6);
constexpr auto kShift0 = MakeShifted(0);

char* EmitGroup(char* dst, const int v[4], int count) {
    if (count >= 2) *dst++ = static_cast<char>((v[0] << 2 | v[1] >> 4) & 0xFF);
    if (count >= 3) *dst++ = static_cast<char>((v[1] << 4 | v[2] >> 2) & 0xFF);
    if (count >= 4) *dst++ = static_cast<char>((v[2] << 6 | v[3]) & 0xFF);
    return dst;
}

}  // namespace

Text Base64Encode(std::string_view bytes) {
    if (bytes.empty()) return {};
    Text out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Spaces and CR LF pairs are removed; "=" ends the input; any other byte outside the alphabet
// (a lone CR or LF, say) is skipped. Whole groups of four alphabet characters go four at a time;
// the rest one character at a time, by the same rules.
Bytes Base64Decode(std::string_view text, const PumpHook& pump) {
    Bytes out(text.size() / 4 * 3 + 3, '\0');
    char* const begin = out.data();
    char* dst = begin;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    int group[4];
    int count = 0;
    size_t i = 0;
    bool ended = false;
    for (size_t chunk_end = std::min(n, kPumpEvery); !ended && i < n;
         chunk_end = std::min(n, chunk_end + kPumpEvery)) {
        if (pump && i > 0) pump();
        while (i < chunk_end) {
            if (count == 0) {
                while (i + 4 <= chunk_end) {
                    const uint32_t v =
                        kShift18[p[i]] | kShift12[p[i + 1]] | kShift6[p[i + 2]] | kShift0[p[i + 3]];
                    if (v & kBad) break;
                    dst[0] = static_cast<char>(v >> 16 & 0xFF);
                    dst[1] = static_cast<char>(v >> 8 & 0xFF);
                    dst[2] = static_cast<char>(v & 0xFF);
                    dst += 3;
                    i += 4;
                }
                if (i >= chunk_end) break;
            }
            const unsigned char c = p[i++];
            if (c == '=') {
                ended = true;
                break;
            }
            const int value = kValues[c];
            if (value < 0) continue;
            group[count++] = value;
            if (count == 4) {
                dst = EmitGroup(dst, group, 4);
                count = 0;
            }
        }
    }
    dst = EmitGroup(dst, group, count);
    out.resize(static_cast<size_t>(dst - begin));
    return out;
}

}  // namespace xl
