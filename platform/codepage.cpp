#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <memory>

namespace xl::codepage {
namespace {

// glibc iconv is the authority on CP936, but it converts an error by restarting, and each
// restart re-converts the rest of its internal buffer: a long run of input it cannot convert
// cost microseconds per byte. So iconv is asked once, character by character, to fill two tables
// (about a millisecond, on first use), and the conversions run on the tables. UTF-8 and UTF-16
// are plain arithmetic with the rules glibc applies. tests/platform/codepage_test.cpp checks
// every table entry and the conversions against the iconv loop used before.

constexpr char16_t kQuestion = u'?';
constexpr char16_t kReplacement = 0xFFFD;
constexpr uint16_t kUnmapped = 0xFFFF;  // no CP936 sequence; 0xFF is never a lead byte

enum class ByteKind : uint8_t { kSingle, kLead, kInvalid };

struct Cp936Tables {
    ByteKind kind[256];
    char16_t single[256];
    // The character of lead byte 0x81 + row and a trail byte; 0 when the pair is none.
    char16_t pair[126][256];
    // The CP936 sequence of each UTF-16 unit: below 0x100 one byte, else lead << 8 | trail.
    uint16_t encode[0x10000];
};

// Converts in with a fresh state; gives how many input bytes were left unconverted, and in error
// why (iconv's errno) when any were.
size_t IconvOnce(iconv_t cd, std::string_view in, std::string& out, int& error) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buf[16];
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = buf;
    size_t dst_left = sizeof buf;
    error = iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) ? errno : 0;
    out.assign(buf, sizeof buf - dst_left);
    return src_left;
}

// The one UTF-16 unit that out holds after the "A" put first (so that nothing counts as the
// start of input), or 0.
char16_t UnitAfterA(const std::string& out) {
    if (out.size() != 4 || out[0] != 'A' || out[1] != 0) return 0;
    return static_cast<char16_t>(static_cast<unsigned char>(out[2]) |
                                 static_cast<unsigned char>(out[3]) << 8);
}

// The one UTF-16 unit that in decodes to, or 0.
char16_t DecodeWithIconv(iconv_t cd, std::string_view in) {
    std::string out;
    int error = 0;
    return IconvOnce(cd, in, out, error) == 0 ? UnitAfterA(out) : 0;
}

std::unique_ptr<Cp936Tables> BuildTables() {
    auto t = std::make_unique<Cp936Tables>();
    const iconv_t cd = iconv_open("UTF-16LE", "CP936");
    for (auto& e : t->encode) e = kUnmapped;
    for (int b = 0; b < 256; ++b) {
        t->single[b] = 0;
        t->kind[b] = ByteKind::kInvalid;
        if (cd == reinterpret_cast<iconv_t>(-1)) continue;
        std::string in = "A";
        in += static_cast<char>(b);
        std::string out;
        int error = 0;
        const size_t left = IconvOnce(cd, in, out, error);
        if (b == 0) {
            t->kind[b] = ByteKind::kSingle;  // glibc maps the zero byte to U+0000 like all ASCII
        } else if (const char16_t c = left == 0 ? UnitAfterA(out) : 0; c != 0) {
            t->kind[b] = ByteKind::kSingle;
            t->single[b] = c;
        } else if (left == 1 && error == EINVAL && b >= 0x81 && b <= 0xFE) {
            // Cut off where a second byte should follow: a lead byte. Anything else is invalid.
            t->kind[b] = ByteKind::kLead;
        }
    }
    for (int row = 0; row < 126; ++row) {
        for (int trail = 0; trail < 256; ++trail) {
            t->pair[row][trail] = 0;
            if (t->kind[0x81 + row] != ByteKind::kLead) continue;
            const char in[] = {'A', static_cast<char>(0x81 + row), static_cast<char>(trail)};
            t->pair[row][trail] = DecodeWithIconv(cd, std::string_view(in, 3));
        }
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    // glibc's CP936 maps each character it knows to exactly one sequence and back, so the
    // encoding table is the decoding table turned round (the tests compare it with iconv).
    for (int b = 0; b < 256; ++b)
        if (t->kind[b] == ByteKind::kSingle) t->encode[t->single[b]] = static_cast<uint16_t>(b);
    for (int row = 0; row < 126; ++row)
        for (int trail = 0; trail < 256; ++trail)
            if (const char16_t c = t->pair[row][trail]; c != 0)
                t->encode[c] = static_cast<uint16_t>((0x81 + row) << 8 | trail);
    return t;
}

const Cp936Tables& Tables() {
    static const std::unique_ptr<Cp936Tables> tables = BuildTables();
    return *tables;
}

bool IsHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}
char32_t CombineSurrogates(char16_t high, char16_t low) {
    return 0x10000 + (static_cast<char32_t>(high - 0xD800) << 10) + (low - 0xDC00);
}

// Length of the valid UTF-8 sequence at p and its code point, or 0 when the byte at p starts
// none: a stray or cut-off continuation, an overlong form, a surrogate or a code point beyond
// U+10FFFF.
size_t DecodeUtf8(const unsigned char* p, size_t left, char32_t& cp) {
    const unsigned char b = p[0];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    auto cont = [&](size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
    if (b >= 0xC2 && b <= 0xDF) {
        if (!cont(1)) return 0;
        cp = static_cast<char32_t>((b & 0x1F) << 6 | (p[1] & 0x3F));
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        cp = static_cast<char32_t>((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        cp = static_cast<char32_t>((b & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 |
                                   (p[3] & 0x3F));
        if (cp < 0x10000 || cp > 0x10FFFF) return 0;
        return 4;
    }
    return 0;
}

// Appends the UTF-8 bytes of cp (no surrogate) at dst; returns the new end.
char* PutUtf8(char* dst, char32_t cp) {
    if (cp < 0x80) {
        *dst++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *dst++ = static_cast<char>(0xC0 | cp >> 6);
        *dst++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *dst++ = static_cast<char>(0xE0 | cp >> 12);
        *dst++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        *dst++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *dst++ = static_cast<char>(0xF0 | cp >> 18);
        *dst++ = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        *dst++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        *dst++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return dst;
}

// Appends the CP936 form of a BMP character, or "?" for one CP936 lacks.
char* PutAnsi(char* dst, const Cp936Tables& t, char16_t u) {
    const uint16_t e = t.encode[u];
    if (e == kUnmapped) {
        *dst++ = '?';
    } else if (e < 0x100) {
        *dst++ = static_cast<char>(e);
    } else {
        *dst++ = static_cast<char>(e >> 8);
        *dst++ = static_cast<char>(e & 0xFF);
    }
    return dst;
}

// A character beyond the BMP: CP936 has none. glibc drops the Unicode tag characters
// U+E0000..U+E007F silently instead of reporting them; every other one is "?".
char* PutAnsiSupplementary(char* dst, char32_t cp) {
    if (cp >= 0xE0000 && cp <= 0xE007F) return dst;
    *dst++ = '?';
    return dst;
}

// The character of the CP936 sequence at p and its length (1 or 2); U+003F for one byte when
// the bytes there are no character.
char16_t DecodeAnsi(const Cp936Tables& t, const unsigned char* p, size_t left, size_t& used) {
    const unsigned char b = p[0];
    used = 1;
    switch (t.kind[b]) {
        case ByteKind::kSingle:
            return t.single[b];
        case ByteKind::kLead:
            if (left >= 2) {
                if (const char16_t c = t.pair[b - 0x81][p[1]]; c != 0) {
                    used = 2;
                    return c;
                }
            }
            return kQuestion;
        case ByteKind::kInvalid:
            break;
    }
    return kQuestion;
}

}  // namespace

std::u16string AnsiToUtf16(std::string_view ansi) {
    const Cp936Tables& t = Tables();
    std::u16string out(ansi.size(), u'\0');
    const auto* p = reinterpret_cast<const unsigned char*>(ansi.data());
    const size_t n = ansi.size();
    size_t o = 0;
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            out[o++] = p[i++];
            continue;
        }
        size_t used = 1;
        out[o++] = DecodeAnsi(t, p + i, n - i, used);
        i += used;
    }
    out.resize(o);
    return out;
}

std::string Utf16ToAnsi(std::u16string_view wide) {
    const Cp936Tables& t = Tables();
    std::string out(wide.size() * 2, '\0');
    char* const begin = out.data();
    char* dst = begin;
    const size_t n = wide.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = wide[i];
        if (u < 0x80) {
            *dst++ = static_cast<char>(u);
        } else if (IsHigh(u) && i + 1 < n && IsLow(wide[i + 1])) {
            dst = PutAnsiSupplementary(dst, CombineSurrogates(u, wide[i + 1]));
            ++i;
        } else {
            dst = PutAnsi(dst, t, u);  // a lone surrogate is unmapped: "?"
        }
    }
    out.resize(static_cast<size_t>(dst - begin));
    return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out(utf8.size(), u'\0');
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t o = 0;
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            out[o++] = p[i++];
            continue;
        }
        char32_t cp = 0;
        const size_t len = DecodeUtf8(p + i, n - i, cp);
        if (len == 0) {
            out[o++] = kReplacement;
            ++i;
        } else if (cp >= 0x10000) {
            out[o++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out[o++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            i += len;
        } else {
            out[o++] = static_cast<char16_t>(cp);
            i += len;
        }
    }
    out.resize(o);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view wide) {
    std::string out(wide.size() * 3, '\0');
    char* const begin = out.data();
    char* dst = begin;
    const size_t n = wide.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = wide[i];
        if (u < 0x80) {
            *dst++ = static_cast<char>(u);
        } else if (IsHigh(u) && i + 1 < n && IsLow(wide[i + 1])) {
            dst = PutUtf8(dst, CombineSurrogates(u, wide[i + 1]));
            ++i;
        } else if (IsHigh(u) || IsLow(u)) {
            dst = PutUtf8(dst, kReplacement);
        } else {
            dst = PutUtf8(dst, u);
        }
    }
    out.resize(static_cast<size_t>(dst - begin));
    return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
    const Cp936Tables& t = Tables();
    std::string out(ansi.size() * 3, '\0');
    char* const begin = out.data();
    char* dst = begin;
    const auto* p = reinterpret_cast<const unsigned char*>(ansi.data());
    const size_t n = ansi.size();
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            *dst++ = static_cast<char>(p[i++]);
            continue;
        }
        size_t used = 1;
        dst = PutUtf8(dst, DecodeAnsi(t, p + i, n - i, used));
        i += used;
    }
    out.resize(static_cast<size_t>(dst - begin));
    return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
    const Cp936Tables& t = Tables();
    // Each character takes no more CP936 bytes than UTF-8 bytes; each bad byte gives the form
    // of U+FFFD, which is "?" as long as CP936 lacks it.
    const uint16_t bad = t.encode[kReplacement];
    std::string out(utf8.size() * (bad != kUnmapped && bad >= 0x100 ? 2 : 1), '\0');
    char* const begin = out.data();
    char* dst = begin;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            *dst++ = static_cast<char>(p[i++]);
            continue;
        }
        // The common case first: a valid three-byte sequence (all of CJK).
        if (p[i] >= 0xE0 && p[i] <= 0xEF && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 &&
            (p[i + 2] & 0xC0) == 0x80) {
            const auto u = static_cast<char16_t>((p[i] & 0x0F) << 12 | (p[i + 1] & 0x3F) << 6 |
                                                 (p[i + 2] & 0x3F));
            if (u >= 0x800 && (u < 0xD800 || u > 0xDFFF)) {
                dst = PutAnsi(dst, t, u);
                i += 3;
                continue;
            }
        }
        char32_t cp = 0;
        const size_t len = DecodeUtf8(p + i, n - i, cp);
        if (len == 0) {
            dst = PutAnsi(dst, t, kReplacement);
            ++i;
            continue;
        }
        dst = cp >= 0x10000 ? PutAnsiSupplementary(dst, cp)
                            : PutAnsi(dst, t, static_cast<char16_t>(cp));
        i += len;
    }
    out.resize(static_cast<size_t>(dst - begin));
    return out;
}

char16_t DecodeAnsiStep(std::string_view ansi, size_t& used) {
    const auto* p = reinterpret_cast<const unsigned char*>(ansi.data());
    if (p[0] < 0x80) {
        used = 1;
        return p[0];
    }
    return DecodeAnsi(Tables(), p, ansi.size(), used);
}

}  // namespace xl::codepage
