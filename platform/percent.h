// Percent-escaping with a choice of which bytes stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace xl {

// Every byte for which keep is false becomes "%" and two upper-case hex digits.
std::string PercentEscape(std::string_view s, bool (*keep)(unsigned char));

// "%" and two hex digits become that byte; a "%" without two hex digits stays as it is. With
// plus_is_blank, "+" becomes a blank, as in form-encoded query values.
std::string PercentDecode(std::string_view s, bool plus_is_blank);

// Bytes that RFC 3986 never escapes: letters, digits and "-._~".
constexpr bool IsUnreserved(unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
           b == '.' || b == '_' || b == '~';
}

// Bytes a URL can carry as they are: printable ASCII but blanks, quotes and the few characters
// RFC 3986 never allows. Everything outside ASCII (CP936 or UTF-8 text) travels escaped.
constexpr bool StaysInUrl(unsigned char b) {
    return b > 0x20 && b < 0x7F && b != '"' && b != '<' && b != '>' && b != '\\' && b != '^' &&
           b != '`' && b != '{' && b != '|' && b != '}';
}

}  // namespace xl
