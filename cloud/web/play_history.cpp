#include "cloud/web/play_history.h"

#include <charconv>
#include <string_view>

#include "cloud/library/media_library.h"
#include "cloud/swarm/swarm.h"

namespace xl::cloud {

std::optional<PlayRecord> RecordOf(const PlayTarget& target, const MediaLibrary& library,
                                   Swarm* swarm) {
    if (target.media_src.empty()) return std::nullopt;
    constexpr std::string_view kMedia = "/media/";
    const std::string_view src = target.media_src;
    if (!src.starts_with(kMedia)) return PlayRecord{target.name, target.link, 0};
    // "/media/<hash>/<index>", as the play page's own answer wrote it.
    const std::string_view rest = src.substr(kMedia.size());
    const size_t slash = rest.find('/');
    int index = -1;
    if (slash != std::string_view::npos)
        std::from_chars(rest.data() + slash + 1, rest.data() + rest.size(), index);
    const LibraryItem* item = library.Find(rest.substr(0, slash));
    const LibraryFile* file = item ? item->File(index) : nullptr;
    if (file) return PlayRecord{target.name, "bt://" + item->info_hash, file->size};
    // A torrent from its swarm is a play all the same, recorded by its hash like a library one;
    // its size once the metadata is known.
    if (target.swarm_hash.empty()) return std::nullopt;
    const auto swarm_file = swarm ? swarm->File(target.swarm_hash, index) : std::nullopt;
    return PlayRecord{target.name, "bt://" + target.swarm_hash,
                      swarm_file ? static_cast<std::int64_t>(swarm_file->size) : 0};
}

}  // namespace xl::cloud
