#include "cloud/media/subtitles/webvtt.h"

#include "cloud/media/subtitles/subtitle_charset.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

// What follows the last dot of the file name, or empty.
std::string_view Extension(std::string_view file_name) {
    file_name = file_name.substr(file_name.find_last_of('/') + 1);
    const size_t dot = file_name.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view{} : file_name.substr(dot + 1);
}

// A WebVTT file starts with "WEBVTT" and then a blank or the end of the line.
bool IsWebVtt(std::string_view text) {
    constexpr std::string_view kMagic = "WEBVTT";
    return text.starts_with(kMagic) &&
           (text.size() == kMagic.size() ||
            std::string_view(" \t\r\n").find(text[kMagic.size()]) != std::string_view::npos);
}

}  // namespace

bool IsSubtitleExtension(std::string_view extension) {
    for (const std::string_view known : {"srt", "ass", "ssa", "vtt"})
        if (EqualsNoCase(extension, known)) return true;
    return false;
}

std::optional<std::string> ToWebVtt(std::string_view bytes, std::string_view file_name) {
    const std::string_view ext = Extension(file_name);
    if (bytes.size() > kMaxSubtitleBytes || !IsSubtitleExtension(ext)) return std::nullopt;
    std::string utf8 = SubtitleToUtf8(bytes);
    if (EqualsNoCase(ext, "srt")) return SrtToWebVtt(utf8);
    if (EqualsNoCase(ext, "vtt")) {
        if (!IsWebVtt(utf8)) return std::nullopt;
        return utf8;
    }
    return AssToWebVtt(utf8);
}

}  // namespace xl::cloud
