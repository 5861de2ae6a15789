// Byte-wise text operations that link handling needs beyond the codecs and the shared helpers.
// "Letter case ignored" means ASCII letters only; GBK characters compare byte for byte.
#pragma once

#include <string_view>

#include "platform/text.h"
#include "platform/text_util.h"

namespace xl {

// Every non-overlapping occurrence removed, left to right in one pass.
Text RemoveAllNoCase(std::string_view text, std::string_view needle);

// ASCII letters to upper case. The second byte of a double-byte character is left alone, since
// changing it would change the character (ToUpperAscii would).
Text UpperAscii(std::string_view text);

}  // namespace xl
