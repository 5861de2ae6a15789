/*
 * Keeps the last report times of torrent files under one mutex and tells which of a torrent's
 * files were reported recently.
 */
#include "cloud/web/watch_board.h"

#include <algorithm>

#include "cloud/source/media_source.h"

namespace xl::cloud {

void WatchBoard::Note(std::string_view src, Clock::time_point now) {
    const auto source = ParseMediaSource(src);
    if (!source || source->kind != SourceKind::kTorrentFile) return;
    std::lock_guard lock(mutex_);
    seen_[{source->info_hash, source->index}] = now;
    // One report adds at most one entry, so a single erase restores the cap.
    if (seen_.size() <= kKept) return;
    const auto oldest =
        std::min_element(seen_.begin(), seen_.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    seen_.erase(oldest);
}

std::vector<int> WatchBoard::Watched(const std::string& hash, Clock::time_point now) const {
    std::vector<int> indices;
    std::lock_guard lock(mutex_);
    // Keys sort by hash, then index, so one torrent's files lie together.
    for (auto it = seen_.lower_bound({hash, 0}); it != seen_.end() && it->first.first == hash; ++it)
        if (now - it->second <= kRecent) indices.push_back(it->first.second);
    return indices;
}

}  // namespace xl::cloud
