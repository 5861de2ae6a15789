#pragma once

#include "platform/text.h"

namespace xl {

// MD5 of the text's bytes as 32 upper-case hexadecimal digits.
Text Md5Hex(std::string_view text);

}  // namespace xl
