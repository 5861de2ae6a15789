#include <algorithm>
#include <array>
#include <cstring>

#include "links/codecs.h"
#include "platform/codepage.h"
#include "platform/hex.h"
#include "platform/percent.h"
#include "platform/text_util.h"

namespace xl {
namespace {

// The value UrlDecode gives each byte after "%": its hexadecimal value, -1 for any other byte.
constexpr std::array<int, 256> MakeHexValues() {
    std::array<int, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = HexDigitValue(static_cast<char>(c));
    return t;
}
constexpr auto kHexValues = MakeHexValues();

// The printable ASCII punctuation plus TAB, LF and CR: what UrlEncode escapes.
constexpr bool EscapedByUrlEncode(unsigned char c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E) || c == 0x09 || c == 0x0A || c == 0x0D;
}

// What UrlEncode writes for each ASCII byte, padded to four bytes so that one copy of fixed size
// writes it: the byte itself, or its escape.
struct AsciiOutput {
    char bytes[4];
    size_t size;
};
constexpr std::array<AsciiOutput, 128> MakeAsciiOutputs() {
    std::array<AsciiOutput, 128> t{};
    for (int c = 0; c < 128; ++c) {
        if (EscapedByUrlEncode(static_cast<unsigned char>(c))) {
            t[c] = {{'%', kHexUpper[c >> 4], kHexUpper[c & 0x0F], 0}, 3};
        } else {
            t[c] = {{static_cast<char>(c), 0, 0, 0}, 1};
        }
    }
    return t;
}
constexpr auto kAsciiOutputs = MakeAsciiOutputs();

bool IsAsciiAlnum(unsigned char c) {
    return IsDigit(static_cast<char>(c)) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char* PutEscape(char* dst, unsigned char byte) {
    dst[0] = '%';
    dst[1] = kHexUpper[byte >> 4];
    dst[2] = kHexUpper[byte & 0x0F];
    return dst + 3;
}

// A bound on what UrlEncode writes for one input byte: two bytes that make no character can be
// two euro signs, 18 bytes of escapes.
constexpr size_t kMostPerByte = 9;

// Writes the escapes of the UTF-8 bytes of a character that CP936 decodes to (never a
// surrogate).
char* PutUtf8Escapes(char* dst, char16_t u) {
    if (u < 0x80) return PutEscape(dst, static_cast<unsigned char>(u));
    if (u < 0x800) {
        dst = PutEscape(dst, static_cast<unsigned char>(0xC0 | u >> 6));
        return PutEscape(dst, static_cast<unsigned char>(0x80 | (u & 0x3F)));
    }
    dst = PutEscape(dst, static_cast<unsigned char>(0xE0 | u >> 12));
    dst = PutEscape(dst, static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F)));
    return PutEscape(dst, static_cast<unsigned char>(0x80 | (u & 0x3F)));
}

}  // namespace

// A "%" with fewer than two bytes after it is copied as it stands, together with what follows:
// there is nothing to decode and nothing may be read past the end. Zero bytes, copied or decoded,
// are dropped (the result is a text).
Text UrlDecode(std::string_view text) {
    Text out(text.size(), '\0');
    char* const begin = out.data();
    char* dst = begin;
    const char* p = text.data();
    const char* const end = p + text.size();
    const char* const last_escape = text.size() >= 3 ? end - 2 : p;  // an escape starts before it
    while (p < last_escape) {
        char byte = *p;
        if (byte == '%') {
            // The value lies in -17..255; its low 8 bits are its value modulo 256.
            const int value = 16 * kHexValues[static_cast<unsigned char>(p[1])] +
                              kHexValues[static_cast<unsigned char>(p[2])];
            byte = static_cast<char>(value & 0xFF);
            p += 3;
        } else {
            ++p;
        }
        *dst = byte;
        dst += byte != '\0';
    }
    for (; p < end; ++p) {
        *dst = *p;
        dst += *p != '\0';
    }
    out.resize(static_cast<size_t>(dst - begin));
    return out;
}

Text UrlDecodeUtf8(std::string_view text) {
    return Utf8ToAnsi(UrlDecode(text));
}

// A byte of 0x80 or above goes through the code-page conversion together with the next byte,
// as a text of its own: a double-byte character gives its character, two bytes that make none
// give "?" for the first and the conversion of the second alone (nothing for a zero byte, where
// the text would end), and a lead byte at the very end gives "?" ("%3F").
Text UrlEncode(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    Text out(n * 3 + 4 * kMostPerByte, '\0');
    size_t o = 0;
    for (size_t i = 0; i < n;) {
        // Work without bounds checks through as many bytes as the room left surely holds.
        const size_t room = (out.size() - o) / kMostPerByte;
        if (room < 4) {
            out.resize(out.size() * 2);
            continue;
        }
        const size_t stop = i + std::min(n - i, room - 3);
        char* dst = out.data() + o;
        while (i < stop) {
            const unsigned char c = p[i];
            if (c < 0x80) {
                std::memcpy(dst, kAsciiOutputs[c].bytes, 4);
                dst += kAsciiOutputs[c].size;
                ++i;
                continue;
            }
            const size_t len = i + 1 < n ? 2 : 1;
            size_t used = 0;
            dst = PutUtf8Escapes(dst, codepage::DecodeAnsiStep(text.substr(i, len), used));
            if (used < len && p[i + 1] != 0)
                dst = PutUtf8Escapes(dst, codepage::DecodeAnsiStep(text.substr(i + 1, 1), used));
            i += 2;
        }
        o = static_cast<size_t>(dst - out.data());
    }
    out.resize(o);
    return out;
}

Text UrlEncodeAnsi(std::string_view text) {
    return PercentEscape(text, IsAsciiAlnum);
}

}  // namespace xl
