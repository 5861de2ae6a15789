// The codecs as they were before they ran on tables: the iconv loop that restarts after every
// error, and the byte-at-a-time codecs built on it. Kept as the oracle of the differential tests,
// which check that the fast implementations give exactly these outputs. Slow on bad input.
#pragma once

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace xl::legacy {

// Both ends are included. The byte is compared unsigned, since a plain char of 0x80 or more may be
// negative.
inline bool InRange(char c, unsigned lo, unsigned hi) {
    const auto b = static_cast<unsigned char>(c);
    return b >= lo && b <= hi;
}

// One character's worth of input: a UTF-16LE surrogate pair is one character, not two.
inline size_t UnitsToSkip(const char* src, size_t left, size_t unit) {
    // In UTF-16LE the high byte comes second, hence indexes 1 and 3. The bytes 3D D8 00 DE are a
    // pair and skip 4, giving one replacement; a surrogate without its partner skips just its own
    // unit.
    if (unit == 2 && left >= 4 && InRange(src[1], 0xD8, 0xDB) && InRange(src[3], 0xDC, 0xDF))
        return 4;
    return unit;
}

// Owns one iconv descriptor. The descriptor carries conversion state, so an instance must not be
// used by two threads at once.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    // A copy would close the same descriptor twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts until the input is used up, putting replacement where iconv stops on an error. unit
    // is the number of bytes to skip there: 1 for byte encodings, 2 for UTF-16. replacement must
    // already be in the target encoding. If the descriptor couldn't be opened, the result is
    // empty.
    std::string Run(std::string_view in, size_t unit, std::string_view replacement) {
        std::string out;
        if (cd_ == reinterpret_cast<iconv_t>(-1)) return out;
        // A call with null buffers returns the descriptor to its initial state, so nothing carries
        // over from the previous run.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out.resize(in.size() * 4 + 16);
        char* src = const_cast<char*>(in.data());
        size_t src_left = in.size();
        size_t done = 0;
        while (src_left > 0) {
            // Worked out anew each round, because a resize may have moved the buffer.
            char* dst = out.data() + done;
            size_t dst_left = out.size() - done;
            const size_t r = iconv(cd_, &src, &src_left, &dst, &dst_left);
            // iconv moves src and lowers src_left and dst_left even when it fails, so output
            // written before the error is kept and src points at what stopped it.
            done = out.size() - dst_left;
            if (r != static_cast<size_t>(-1)) break;
            // A full buffer is no input error: nothing is skipped, and the conversion goes on from
            // src with more room.
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // Malformed, unconvertible and cut-off input are treated alike. The min matters for a
            // last odd byte of UTF-16, where unit is 2 but only 1 byte is left; without it
            // src_left would wrap around.
            const size_t skip = std::min(UnitsToSkip(src, src_left, unit), src_left);
            src += skip;
            src_left -= skip;
            // iconv may have filled the buffer to the end before failing, so room is made before
            // the copy.
            if (out.size() - done < replacement.size()) out.resize(out.size() * 2 + 16);
            std::memcpy(out.data() + done, replacement.data(), replacement.size());
            done += replacement.size();
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        out.resize(done);
        return out;
    }

  private:
    iconv_t cd_;
};

// Builds units from bytes by hand, so the host's byte order doesn't matter: 2D 4E gives 0x4E2D. An
// odd last byte is dropped.
inline std::u16string FromUtf16Le(const std::string& bytes) {
    std::u16string wide(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i) {
        const auto lo = static_cast<unsigned char>(bytes[2 * i]);
        const auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
        wide[i] = static_cast<char16_t>(lo | (hi << 8));
    }
    return wide;
}

inline std::string ToUtf16Le(std::u16string_view wide) {
    std::string bytes(wide.size() * 2, '\0');
    for (size_t i = 0; i < wide.size(); ++i) {
        bytes[2 * i] = static_cast<char>(wide[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(wide[i] >> 8);
    }
    return bytes;
}

inline std::u16string AnsiToUtf16(std::string_view ansi) {
    // Opened once per thread at the first call and then reused, which also keeps the iconv state
    // from being shared.
    thread_local Converter conv("UTF-16LE", "CP936");
    // The replacement is "?" in UTF-16LE. The length 2 is spelled out because a view of the bare
    // literal would end at its zero byte.
    return FromUtf16Le(conv.Run(ansi, 1, std::string_view("?\0", 2)));
}
inline std::string Utf16ToAnsi(std::u16string_view wide) {
    thread_local Converter conv("CP936", "UTF-16LE");
    return conv.Run(ToUtf16Le(wide), 2, "?");
}
inline std::u16string Utf8ToUtf16(std::string_view utf8) {
    thread_local Converter conv("UTF-16LE", "UTF-8");
    // FD FF is U+FFFD in UTF-16LE. Utf8ToAnsi passes it on to Utf16ToAnsi, which turns it into "?"
    // as code page 936 has no such character.
    return FromUtf16Le(conv.Run(utf8, 1, std::string_view("\xFD\xFF", 2)));
}
inline std::string Utf16ToUtf8(std::u16string_view wide) {
    thread_local Converter conv("UTF-8", "UTF-16LE");
    return conv.Run(ToUtf16Le(wide), 2, "\xEF\xBF\xBD");
}

// Cuts at the first zero byte; when there is none, find gives npos and the whole text is kept.
inline std::string ToText(std::string_view bytes) {
    return std::string(bytes.substr(0, bytes.find('\0')));
}

// links/ansi_codec.cpp as it was.
inline std::string Utf8ToAnsi(std::string_view utf8) {
    const std::u16string wide = Utf8ToUtf16(utf8);
    return ToText(Utf16ToAnsi(wide.substr(0, wide.find(u'\0'))));
}
inline std::string WideToAnsi(std::string_view utf16le) {
    std::u16string wide;
    for (size_t i = 0; i + 1 < utf16le.size(); i += 2) {
        // Only a unit of two zero bytes ends the text: 41 00 is the letter A, though one of its
        // bytes is zero.
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(utf16le[i]) |
                                                static_cast<unsigned char>(utf16le[i + 1]) << 8);
        if (unit == 0) break;
        wide += unit;
    }
    return ToText(Utf16ToAnsi(wide));
}
inline std::string AnsiToWide(std::string_view text) {
    // The terminator is added after the cut, so there is exactly one, and empty text gives two
    // zero bytes.
    const std::u16string wide = AnsiToUtf16(ToText(text)) + u'\0';
    std::string out;
    for (const char16_t unit : wide) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}
inline std::string AnsiToUtf8(std::string_view text) {
    return Utf16ToUtf8(AnsiToUtf16(ToText(text)));
}

// links/url_codec.cpp as it was.
inline int HexValue(char c) {
    // The -1 for other characters is no error signal to UrlDecode, which puts it into its sum like
    // a digit.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
inline void AppendEscape(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}
inline std::string UrlDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two characters after "%", so the "%4" ending "ab%4" stays as it is. Zero
        // bytes are dropped, whether plain or decoded from "%00".
        if (text[i] != '%' || i + 2 >= text.size()) {
            if (text[i] != '\0') out += text[i];
            continue;
        }
        const int value = 16 * HexValue(text[i + 1]) + HexValue(text[i + 2]);
        // value lies between -17 and 255, and the double remainder brings it into 0 to 255. For
        // "%G1" it is 16 * -1 + 1 = -15, which becomes 241, or 0xF1.
        const auto byte = static_cast<unsigned char>(((value % 256) + 256) % 256);
        if (byte != 0) out += static_cast<char>(byte);
        // Steps over the digits, so a decoded "%" is not read again: "%2541" gives "%41".
        i += 2;
    }
    return out;
}
inline std::string UrlDecodeUtf8(std::string_view text) {
    return Utf8ToAnsi(UrlDecode(text));
}
inline std::string UrlEncode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            // Punctuation, tab, LF and CR are escaped; the other ASCII bytes, space and DEL among
            // them, pass unchanged.
            if ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
                (c >= 0x7B && c <= 0x7E) || c == 0x09 || c == 0x0A || c == 0x0D) {
                AppendEscape(out, c);
            } else {
                out += static_cast<char>(c);
            }
            continue;
        }
        // A high byte takes the next byte with it, whatever that is. "\xFF" before "A" gives
        // "%3F%41", so the letter is escaped too. A zero in second place is lost, because
        // AnsiToUtf8 cuts there.
        const size_t len = i + 1 < text.size() ? 2 : 1;
        for (const char u : AnsiToUtf8(text.substr(i, len)))
            AppendEscape(out, static_cast<unsigned char>(u));
        i += len - 1;
    }
    return out;
}
inline std::string UrlEncodeAnsi(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Spelled-out ranges don't depend on the locale, as isalnum would.
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out += ch;
        } else {
            AppendEscape(out, c);
        }
    }
    return out;
}

// links/base64.cpp's decoder as it was.
inline std::string Base64Decode(std::string_view text) {
    std::array<int, 256> values{};
    // -1 marks the bytes the decoder skips.
    values.fill(-1);
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
    values['-'] = 62;
    values['_'] = 63;
    // Turns count characters into count - 1 bytes, and none into none. "YWJj" has the values 24,
    // 22, 9 and 35: 24 << 2 | 22 >> 4 is 97, "a", and the other two lines give 98 and 99. The
    // checks on count also keep unset entries of a last short group from being read.
    auto emit = [](std::string& out, const int v[4], int count) {
        if (count >= 2) out += static_cast<char>((v[0] << 2 | v[1] >> 4) & 0xFF);
        if (count >= 3) out += static_cast<char>((v[1] << 4 | v[2] >> 2) & 0xFF);
        if (count >= 4) out += static_cast<char>((v[2] << 6 | v[3]) & 0xFF);
    };
    std::string out;
    int group[4];
    int count = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '=') break;
        const int value = values[c];
        // Skipping leaves the group as it is, so four characters may lie on both sides of a line
        // break.
        if (value < 0) continue;
        group[count++] = value;
        if (count == 4) {
            emit(out, group, 4);
            count = 0;
        }
    }
    // Handles the end without needing "=": "YQ" gives one byte, a lone character nothing.
    emit(out, group, count);
    return out;
}

}  // namespace xl::legacy
