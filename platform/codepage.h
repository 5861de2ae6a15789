// Code-page conversions between CP936, UTF-16LE and UTF-8 with the results the Windows calls give
// with flags 0: input that cannot be converted is replaced, never reported. Every conversion
// takes time in proportion to its input, whatever the input holds.
#pragma once

#include <string>
#include <string_view>

namespace xl::codepage {

// CP936 bytes to UTF-16 code units. A byte sequence that is no CP936 character becomes U+003F.
std::u16string AnsiToUtf16(std::string_view ansi);
// UTF-16 to CP936. A character CP936 lacks becomes "?", as the Windows default character does
// (a surrogate pair is one character, a lone surrogate one more); glibc drops the Unicode tag
// characters U+E0000..U+E007F instead.
std::string Utf16ToAnsi(std::u16string_view wide);
// UTF-8 to UTF-16. Each byte that starts no valid UTF-8 sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view wide);

// The two steps in one pass, with the same results as Utf16ToUtf8(AnsiToUtf16(ansi)) and
// Utf16ToAnsi(Utf8ToUtf16(utf8)).
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

// One step of AnsiToUtf16 at the start of ansi (not empty): the character there and how many
// bytes it took (2 for a double-byte character, else 1; U+003F when the bytes are none).
char16_t DecodeAnsiStep(std::string_view ansi, size_t& used);

}  // namespace xl::codepage
