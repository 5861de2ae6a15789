#include "cloud/media/engine_formats.h"

#include <array>

namespace xl::cloud {
namespace {

template <size_t N>
bool OneOf(std::string_view value, const std::array<std::string_view, N>& set) {
    for (const auto s : set)
        if (value == s) return true;
    return false;
}

}  // namespace

bool EngineOpensContainer(std::string_view format_name) {
    // MP4/MOV, Matroska and WebM (one demuxer, one name), Ogg, and bare audio streams.
    static constexpr std::array<std::string_view, 5> kOpens = {
        "mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", "ogg", "mp3", "wav"};
    return OneOf(format_name, kOpens);
}

bool EngineDecodesVideo(std::string_view codec, std::string_view pix_fmt) {
    // 4:2:0 8-bit only: High 10 and 4:4:4 H.264 show a black picture.
    const bool plain = pix_fmt.empty() || pix_fmt == "yuv420p" || pix_fmt == "yuvj420p";
    static constexpr std::array<std::string_view, 4> kDecodes = {"h264", "vp8", "vp9", "theora"};
    return plain && OneOf(codec, kDecodes);
}

bool EngineDecodesAudio(std::string_view codec) {
    static constexpr std::array<std::string_view, 6> kDecodes = {"aac",    "mp3",       "opus",
                                                                 "vorbis", "pcm_s16le", "pcm_u8"};
    return OneOf(codec, kDecodes);
}

}  // namespace xl::cloud
