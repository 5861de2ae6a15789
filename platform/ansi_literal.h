// Chinese texts of the program are written in UTF-8 source and used as CP936 bytes.
#pragma once

#include "platform/codepage.h"
#include "platform/text.h"

namespace xl {

// The CP936 bytes of a UTF-8 literal, e.g. Ansi("配置").
inline Text Ansi(std::string_view utf8) {
    return codepage::Utf8ToAnsi(utf8);
}

}  // namespace xl
