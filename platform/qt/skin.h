// The skin layer. A skin package is our own format: the magic ".SHE", one format byte (0: the
// style sheet follows as it is, 1: it follows zlib-compressed by qCompress), the length of the
// stored payload as four big-endian bytes, then the payload. The style sheet is Qt's, in UTF-8.
#pragma once

#include <QWidget>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace xl::skin {

Bytes MakePackage(std::string_view style_sheet, bool compress);
// The style sheet carried by a package; nothing when the bytes are not a sound package.
std::optional<std::string> ReadPackage(std::string_view package);

}  // namespace xl::skin

namespace xl {

// Skins every window of the program from the package in memory, including windows shown later.
// Our skins carry their own colours, so the password and the colour adjustments are accepted
// and not used. Gives false when the bytes are no skin package.
bool SkinH_AttachRes(const char* data, std::size_t size, const char* password, int hue,
                     int saturation, int brightness);
// Takes the skin off one window until the next SkinH_AttachRes.
bool SkinH_DetachEx(QWidget* window);

}  // namespace xl
