/*
 * Remembers when each torrent file was last reported as playing. Note and Watched share one map
 * under the mutex; reports too old for Watched stay in it until they are refreshed or pushed out.
 */
#include "cloud/web/watch_board.h"

#include <algorithm>
#include <charconv>

#include "cloud/library/info_hash.h"

namespace xl::cloud {

void WatchBoard::Note(std::string_view src, Clock::time_point now) {
    constexpr std::string_view kMedia = "/media/";
    // Requires at least 49 characters: 7 for the prefix, 40 of hash, a slash and one digit. The
    // fixed offsets below rely on it.
    if (!src.starts_with(kMedia) || src.size() <= kMedia.size() + 41) return;
    const auto hash = NormalizeInfoHash(src.substr(kMedia.size(), 40));
    const std::string_view digits = src.substr(kMedia.size() + 41);
    int index = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // from_chars accepts a minus sign and stops at the first non-digit, hence the checks for sign
    // and end.
    if (!hash || src[kMedia.size() + 40] != '/' || ec != std::errc() ||
        end != digits.data() + digits.size() || index < 0)
        return;
    std::lock_guard lock(mutex_);
    seen_[{*hash, index}] = now;
    // A call adds at most one entry, so removing one is enough to hold the limit.
    if (seen_.size() <= kKept) return;
    const auto oldest =
        std::min_element(seen_.begin(), seen_.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    seen_.erase(oldest);
}

std::vector<int> WatchBoard::Watched(const std::string& hash, Clock::time_point now) const {
    std::vector<int> indices;
    std::lock_guard lock(mutex_);
    // Keys sort by hash, then index, so a torrent's files form one run, already ascending.
    for (auto it = seen_.lower_bound({hash, 0}); it != seen_.end() && it->first.first == hash; ++it)
        if (now - it->second <= kRecent) indices.push_back(it->first.second);
    return indices;
}

}  // namespace xl::cloud
