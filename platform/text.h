// The program's two string kinds. Both are std::string; the names say which rules hold.
#pragma once

#include <string>
#include <string_view>

namespace xl {

// Bytes in code page 936 (GBK); never holds a zero byte.
using Text = std::string;
// A byte string of explicit length; may hold zero bytes.
using Bytes = std::string;

// Bytes to text: the bytes up to the first zero byte.
inline Text ToText(std::string_view bytes) {
    return Text(bytes.substr(0, bytes.find('\0')));
}

}  // namespace xl
