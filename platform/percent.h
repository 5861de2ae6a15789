// Percent-escaping with a choice of which bytes stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace xl {

// Every byte for which keep is false becomes "%" and two upper-case hex digits.
std::string PercentEscape(std::string_view s, bool (*keep)(unsigned char));

// Bytes that RFC 3986 never escapes: letters, digits and "-._~".
constexpr bool IsUnreserved(unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
           b == '.' || b == '_' || b == '~';
}

}  // namespace xl
