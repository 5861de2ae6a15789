/*
 * Collects a torrent's file names and indexes, from the library or else from the swarm, finds the
 * subtitles that go with one video, and can write the resulting list as JSON.
 */
#include "cloud/web/subtitle_files.h"

#include <nlohmann/json.hpp>

#include "cloud/library/media_library.h"
#include "cloud/media/subtitles/sidecar.h"
#include "cloud/source/media_source.h"
#include "cloud/swarm/swarm.h"

namespace xl::cloud {
namespace {

// A torrent's files listed at most, as on the play page.
constexpr std::uint64_t kMaxFilesLooked = 1000;

// names and indexes run in parallel, and a position in them is not a torrent index. With indexes
// {0, 2, 5}, index 5 is position 2, and a subtitle found at position 1 gets the address of file 2.
SubtitleFiles Beside(const std::string& hash, const std::vector<std::string>& names,
                     const std::vector<int>& indexes, int index) {
    SubtitleFiles files;
    for (size_t video = 0; video < indexes.size(); ++video) {
        if (indexes[video] != index) continue;
        // For a name without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the
        // whole name.
        for (const auto& sub : FindSidecarSubtitles(names, video))
            files.emplace_back(TorrentFileSource(hash, indexes[sub.index]).Address(),
                               names[sub.index].substr(names[sub.index].rfind('/') + 1));
    }
    return files;
}

}  // namespace

SubtitleFiles SubtitleFilesBeside(const MediaLibrary& library, Swarm* swarm,
                                  const std::string& hash, int index) {
    std::vector<std::string> names;
    std::vector<int> indexes;
    if (const LibraryItem* item = library.Find(hash)) {
        for (const auto& f : item->files) {
            names.push_back(f.name);
            indexes.push_back(f.index);
        }
    } else if (swarm) {
        if (const auto page = swarm->Files(hash, kMaxFilesLooked, 0))
            for (const auto& f : page->files) {
                names.push_back(f.name);
                indexes.push_back(f.index);
            }
    }
    return Beside(hash, names, indexes, index);
}

std::string SubtitleFilesJson(const SubtitleFiles& files) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [src, name] : files) list.push_back({{"src", src}, {"name", name}});
    // Invalid UTF-8 in a name becomes U+FFFD; the default handler would throw.
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace xl::cloud
