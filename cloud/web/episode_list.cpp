/*
 * Lists the videos that share a torrent with the one being played, each with a link to its own
 * play page. File names come from the library or the swarm, are reduced to videos by extension and
 * sorted by name, and the entry with the playing index is marked as current.
 */
#include "cloud/web/episode_list.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "cloud/library/media_library.h"
#include "cloud/swarm/swarm.h"
#include "links/codecs.h"
#include "platform/natural_order.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

// A torrent with more files is listed by its first ones only; a page stays small.
constexpr std::uint64_t kMaxFilesRead = 1000;

struct Named {
    std::string name;
    int index = 0;
};

// A library hit is final, even with no files, and is read whole; the limit applies to the swarm
// alone. Without a swarm or a page from it the list is empty.
std::vector<Named> FilesOf(const MediaLibrary& library, Swarm* swarm, const std::string& hash) {
    std::vector<Named> files;
    if (const LibraryItem* item = library.Find(hash)) {
        for (const auto& f : item->files) files.push_back({f.name, f.index});
    } else if (swarm) {
        if (const auto page = swarm->Files(hash, kMaxFilesRead, 0))
            for (const auto& f : page->files) files.push_back({f.name, f.index});
    }
    return files;
}

}  // namespace

bool IsVideoName(const std::string& name) {
    // The array size is written out, so adding an extension means raising it as well. Entries must
    // be lower case with their dot, since the name's ending is lowered before the search.
    static constexpr std::array<std::string_view, 19> kVideo = {
        ".mp4", ".m4v", ".mkv",  ".webm", ".avi",  ".mov", ".wmv", ".flv", ".ts", ".m2ts",
        ".mts", ".rm",  ".rmvb", ".mpg",  ".mpeg", ".ogv", ".3gp", ".vob", ".f4v"};
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = ToLowerAscii(std::string_view(name).substr(dot));
    return std::find(kVideo.begin(), kVideo.end(), ext) != kVideo.end();
}

std::vector<Episode> EpisodesBeside(const MediaLibrary& library, Swarm* swarm,
                                    const std::string& hash, int index) {
    std::vector<Named> files = FilesOf(library, swarm, hash);
    std::erase_if(files, [](const Named& f) { return !IsVideoName(f.name); });
    // A single video has nothing beside it, so no list is offered.
    if (files.size() < 2) return {};
    // Stable, so names that compare equal keep the order they have in the torrent.
    std::stable_sort(files.begin(), files.end(),
                     [](const Named& a, const Named& b) { return NaturalLess(a.name, b.name); });
    std::vector<Episode> list;
    for (const auto& f : files) {
        // The link needs the file's index in the torrent; its place in this list has changed
        // through filtering and sorting.
        const std::string link = "bt://" + hash + "/" + std::to_string(f.index);
        list.push_back({f.name, "/play.html?url=" + Base64Encode(link), f.index == index});
    }
    return list;
}

}  // namespace xl::cloud
