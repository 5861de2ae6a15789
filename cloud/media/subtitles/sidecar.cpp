#include "cloud/media/subtitles/sidecar.h"

#include <optional>
#include <string_view>

#include "cloud/media/subtitles/webvtt.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

// Longer than any language tag ("chs", "zh-Hans", "简体", "chs&eng"): a longer middle part is
// some other name.
constexpr size_t kMaxTagBytes = 32;

struct SplitPath {
    std::string_view folder;  // up to and with the last "/", or empty
    std::string_view name;    // the rest
};

SplitPath Split(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
    return {path.substr(0, cut), path.substr(cut)};
}

// The name without its last extension.
std::string_view Stem(std::string_view name) {
    return name.substr(0, name.find_last_of('.'));
}

// The language tag when name is stem + ["." + tag] + "." + a subtitle extension; an empty tag
// for none; nullopt when name is no subtitle of that stem.
std::optional<std::string_view> TagOf(std::string_view name, std::string_view stem) {
    if (name.size() <= stem.size() || !EqualsNoCase(name.substr(0, stem.size()), stem) ||
        name[stem.size()] != '.')
        return std::nullopt;
    const std::string_view rest = name.substr(stem.size() + 1);  // "srt" or "chs.srt"
    const size_t dot = rest.find_last_of('.');
    const std::string_view ext = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
    if (!IsSubtitleExtension(ext)) return std::nullopt;
    if (dot == std::string_view::npos) return std::string_view{};
    const std::string_view tag = rest.substr(0, dot);
    if (tag.empty() || tag.size() > kMaxTagBytes || tag.find('.') != std::string_view::npos)
        return std::nullopt;
    return tag;
}

}  // namespace

std::vector<SidecarSubtitle> FindSidecarSubtitles(const std::vector<std::string>& file_names,
                                                  size_t video_index) {
    std::vector<SidecarSubtitle> found;
    if (video_index >= file_names.size()) return found;
    const SplitPath video = Split(file_names[video_index]);
    const std::string_view stem = Stem(video.name);
    for (size_t i = 0; i < file_names.size(); ++i) {
        const SplitPath file = Split(file_names[i]);
        if (i == video_index || file.folder != video.folder) continue;
        const auto tag = TagOf(file.name, stem);
        if (!tag) continue;
        found.push_back({i, std::string(*tag), std::string(tag->empty() ? file.name : *tag)});
    }
    return found;
}

}  // namespace xl::cloud
