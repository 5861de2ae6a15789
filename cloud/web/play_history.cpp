#include "cloud/web/play_history.h"

#include "cloud/library/media_library.h"
#include "cloud/source/media_source.h"
#include "cloud/swarm/swarm.h"

namespace xl::cloud {

std::optional<PlayRecord> RecordOf(const PlayTarget& target, const MediaLibrary& library,
                                   Swarm* swarm) {
    if (target.media_src.empty()) return std::nullopt;
    const auto source = ParseMediaSource(target.media_src);
    if (!source || source->kind != SourceKind::kTorrentFile)
        return PlayRecord{target.name, target.link, 0};
    const LibraryItem* item = library.Find(source->info_hash);
    const LibraryFile* file = item ? item->File(source->index) : nullptr;
    if (file) return PlayRecord{target.name, "bt://" + item->info_hash, file->size};
    // A torrent from its swarm is a play all the same, recorded by its hash like a library one;
    // its size once the metadata is known.
    if (target.swarm_hash.empty()) return std::nullopt;
    const auto swarm_file = swarm ? swarm->File(target.swarm_hash, source->index) : std::nullopt;
    return PlayRecord{target.name, "bt://" + target.swarm_hash,
                      swarm_file ? static_cast<std::int64_t>(swarm_file->size) : 0};
}

}  // namespace xl::cloud
