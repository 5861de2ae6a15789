#include "links/codecs.h"

namespace xl {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Position in "0123456789ABCDEF" after upper-casing; -1 for anything else.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void AppendEscape(Text& out, unsigned char byte) {
    out += '%';
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

// The printable ASCII punctuation plus TAB, LF and CR: what UrlEncode escapes.
bool EscapedByUrlEncode(unsigned char c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E) || c == 0x09 || c == 0x0A || c == 0x0D;
}

bool IsAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

// A "%" with fewer than two bytes after it is copied as it stands, together with what follows:
// there is nothing to decode and nothing may be read past the end.
Text UrlDecode(std::string_view text) {
    Text out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 2 >= text.size()) {
            if (text[i] != '\0') out += text[i];
            continue;
        }
        const int value = 16 * HexValue(text[i + 1]) + HexValue(text[i + 2]);
        const auto byte = static_cast<unsigned char>(((value % 256) + 256) % 256);
        if (byte != 0) out += static_cast<char>(byte);
        i += 2;
    }
    return out;
}

Text UrlDecodeUtf8(std::string_view text) {
    return Utf8ToAnsi(UrlDecode(text));
}

// A lead byte at the very end has no second byte; it goes through the code-page conversion
// alone, which gives "?" ("%3F"), as a character that cannot be converted does.
Text UrlEncode(std::string_view text) {
    Text out;
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (EscapedByUrlEncode(c)) {
                AppendEscape(out, c);
            } else {
                out += static_cast<char>(c);
            }
            continue;
        }
        const size_t len = i + 1 < text.size() ? 2 : 1;
        for (const char u : AnsiToUtf8(text.substr(i, len)))
            AppendEscape(out, static_cast<unsigned char>(u));
        i += len - 1;
    }
    return out;
}

Text UrlEncodeAnsi(std::string_view text) {
    Text out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsAsciiAlnum(c)) {
            out += ch;
        } else {
            AppendEscape(out, c);
        }
    }
    return out;
}

}  // namespace xl
