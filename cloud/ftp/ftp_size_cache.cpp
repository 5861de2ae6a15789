/*
 * Keeps sizes by url in a map under one mutex. Remember stamps each with an expiry, Find erases an
 * entry it meets past that time, and a full map is trimmed before the insert.
 */
#include "cloud/ftp/ftp_size_cache.h"

namespace xl::cloud {

std::optional<std::uint64_t> FtpSizeCache::Find(const std::string& url) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(url);
    if (it == entries_.end()) return std::nullopt;
    if (it->second.expires <= Clock::now()) {
        entries_.erase(it);
        return std::nullopt;
    }
    return it->second.size;
}

void FtpSizeCache::Remember(const std::string& url, std::uint64_t size) {
    if (max_entries_ == 0) return;
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    if (entries_.size() >= max_entries_) DropExpired(now);
    // Nothing had expired, so the first url in map order goes, whatever its age.
    if (entries_.size() >= max_entries_) entries_.erase(entries_.begin());
    entries_[url] = {size, now + ttl_};
}

void FtpSizeCache::DropExpired(Clock::time_point now) {
    for (auto it = entries_.begin(); it != entries_.end();)
        it = it->second.expires <= now ? entries_.erase(it) : std::next(it);
}

}  // namespace xl::cloud
