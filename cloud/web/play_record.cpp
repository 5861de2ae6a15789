/*
 * Works out the history entry for a resolved target: "/media/" sources are looked up in the
 * library and recorded by torrent hash and file size, other sources by their link with size 0.
 */
#include "cloud/web/play_record.h"

#include <charconv>
#include <string_view>

#include "cloud/library/media_library.h"

namespace xl::cloud {

std::optional<PlayRecord> RecordOf(const PlayTarget& target, const MediaLibrary& library) {
    if (target.media_src.empty()) return std::nullopt;
    constexpr std::string_view kMedia = "/media/";
    const std::string_view src = target.media_src;
    if (!src.starts_with(kMedia)) return PlayRecord{target.name, target.link, 0};
    // "/media/<hash>/<index>", as the play page's own answer wrote it.
    const std::string_view rest = src.substr(kMedia.size());
    const size_t slash = rest.find('/');
    // Stays -1 when the source has no slash or no number after it.
    int index = -1;
    if (slash != std::string_view::npos)
        std::from_chars(rest.data() + slash + 1, rest.data() + rest.size(), index);
    const LibraryItem* item = library.Find(rest.substr(0, slash));
    const LibraryFile* file = item ? item->File(index) : nullptr;
    // No such torrent or file means no record.
    if (!file) return std::nullopt;
    return PlayRecord{target.name, "bt://" + item->info_hash, file->size};
}

}  // namespace xl::cloud
