/*
 * Takes the size from the first 24 bytes alone, without looking at checksums or image data.
 */
#include "platform/png_header.h"

#include <algorithm>
#include <cstddef>

namespace xl {
namespace {

// Needs four bytes from at on; the cast keeps bytes above 0x7F from spreading their sign.
std::uint32_t BigEndian32(std::string_view bytes, std::size_t at) {
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < 4; ++i) n = n << 8 | static_cast<unsigned char>(bytes[at + i]);
    return n;
}

}  // namespace

std::optional<std::uint32_t> PngLongerSide(std::string_view png) {
    static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    // Signature (8), chunk length (4), "IHDR" (4), width (4), height (4).
    if (png.size() < 24 || !png.starts_with(kSignature) || png.substr(12, 4) != "IHDR")
        return std::nullopt;
    // Width starts at 8 + 4 + 4 = 16, height at 20.
    const std::uint32_t side = std::max(BigEndian32(png, 16), BigEndian32(png, 20));
    if (side == 0) return std::nullopt;
    return side;
}

}  // namespace xl
