// Small byte-string helpers shared by every folder: ASCII case folding, trimming, digits.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace xl {

// Case folding touches ASCII letters only: CP936 trail bytes in 'A'..'Z' are never letters of
// a link's scheme or marker, and the Parts only ever ignore the case of ASCII markers.
constexpr char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string ToLowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

inline std::string ToUpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = UpperAscii(c);
    return out;
}

constexpr bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

constexpr bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// First position at or after from where needle stands, letter case ignored; npos if none.
constexpr size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from = 0) {
    if (needle.size() > hay.size()) return std::string_view::npos;
    for (size_t i = from; i + needle.size() <= hay.size(); ++i)
        if (EqualsNoCase(hay.substr(i, needle.size()), needle)) return i;
    return std::string_view::npos;
}

constexpr bool ContainsNoCase(std::string_view hay, std::string_view needle) {
    return FindNoCase(hay, needle) != std::string_view::npos;
}

// Every non-overlapping occurrence of from, left to right, replaced by to; one pass, so a long
// text with many occurrences costs no more than copying it. An empty from changes nothing.
inline std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from)) {
        out.append(text.substr(0, at));
        out.append(to);
        text.remove_prefix(at + from.size());
    }
    out.append(text);
    return out;
}

// The text without the given bytes at either end (blanks and tabs unless told).
constexpr std::string_view Trim(std::string_view s, std::string_view chars = " \t") {
    const size_t first = s.find_first_not_of(chars);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(chars) - first + 1);
}

constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The value of one hexadecimal digit of either case, or -1.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The number the leading decimal digits of s spell, saturated at cap (so an overlong number
// stays recognisably too large instead of wrapping); 0 when s starts with no digit. *used, when
// given, receives how many digits were read.
constexpr long long LeadingDigits(std::string_view s, long long cap, size_t* used = nullptr) {
    long long n = 0;
    size_t i = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) n = std::min(n * 10 + (s[i] - '0'), cap);
    if (used) *used = i;
    return n;
}

}  // namespace xl
