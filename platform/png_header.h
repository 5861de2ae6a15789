// What the first bytes of a PNG image say about it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace xl {

// The longer side in pixels of the image whose bytes begin with png: the signature, then the
// header chunk with width and height. Nothing when the bytes are no PNG or a side is zero.
std::optional<std::uint32_t> PngLongerSide(std::string_view png);

}  // namespace xl
