// Byte-wise text operations that link handling needs beyond the codecs. "Letter case ignored"
// means ASCII letters only; GBK characters compare byte for byte.
#pragma once

#include <string_view>

#include "platform/text.h"

namespace xl {

// Position of the first occurrence of needle, ignoring ASCII case; npos when none.
size_t FindNoCase(std::string_view text, std::string_view needle);
inline bool ContainsNoCase(std::string_view text, std::string_view needle) {
    return FindNoCase(text, needle) != std::string_view::npos;
}

// Every non-overlapping occurrence, left to right in one pass.
Text ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
Text RemoveAllNoCase(std::string_view text, std::string_view needle);

// ASCII letters to upper case. The second byte of a double-byte character is left alone, since
// changing it would change the character.
Text UpperAscii(std::string_view text);

}  // namespace xl
