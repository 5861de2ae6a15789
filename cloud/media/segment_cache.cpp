/*
 * Keeps finished segments as files and indexes them in memory: a map gives each entry's size, a
 * list the order of use, and each entry holds its own place in that list. Adopt adds at the back,
 * Find moves an entry there, and EvictOne searches from the front. No limit is enforced here, so
 * the owner must call EvictOne. Nothing locks, and even Find changes the list, so calls must not
 * overlap.
 */
#include "cloud/media/segment_cache.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <limits>

namespace xl::cloud {

namespace fs = std::filesystem;

SegmentCache::SegmentCache(std::string dir) : dir_(std::move(dir)) {
    std::error_code ec;
    // The index of an earlier run is gone with it: its files would be counted by nobody.
    fs::remove_all(dir_, ec);
    fs::create_directories(dir_, ec);
}

std::string SegmentCache::PathOf(const SegmentId& id) const {
    return dir_ + "/" + id.stream + "/" + std::to_string(id.n) + ".ts";
}

std::optional<std::string> SegmentCache::Find(const SegmentId& id) {
    const auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    // splice relinks the node without invalidating iterators, so the entry's use stays correct.
    lru_.splice(lru_.end(), lru_, it->second.use);
    return PathOf(id);
}

bool SegmentCache::Adopt(const SegmentId& id, const std::string& file) {
    std::error_code ec;
    // A duplicate counts as success but does not refresh the cached segment's place in the order
    // of use.
    if (entries_.count(id)) {
        fs::remove(file, ec);
        return true;
    }
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const std::string path = PathOf(id);
    fs::create_directories(dir_ + "/" + id.stream, ec);
    if (std::rename(file.c_str(), path.c_str()) != 0) {
        fs::remove(file, ec);
        return false;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    lru_.push_back(id);
    entries_.emplace(id, Entry{size, std::prev(lru_.end())});
    bytes_ += size;
    auto& largest = largest_[id.stream];
    // This only grows: evicting the largest segment does not lower it, and DropStream alone resets
    // it.
    largest = std::max(largest, size);
    return true;
}

void SegmentCache::Remove(std::map<SegmentId, Entry>::iterator it) {
    std::error_code ec;
    // A viewer being sent the file keeps reading it: sendfile holds the open file, not its name.
    fs::remove(PathOf(it->first), ec);
    // The clamp keeps the unsigned total from wrapping below zero.
    bytes_ -= std::min(bytes_, it->second.size);
    lru_.erase(it->second.use);
    entries_.erase(it);
}

std::optional<std::uint64_t> SegmentCache::EvictOne(
    const std::function<bool(const SegmentId&)>& keep) {
    // Remove destroys the list node that id refers to, so the loop must return right after it.
    // With A, B, C from oldest to newest and A protected, B goes.
    for (const SegmentId& id : lru_) {
        if (keep(id)) continue;
        const auto it = entries_.find(id);
        const std::uint64_t size = it->second.size;
        Remove(it);
        return size;
    }
    return std::nullopt;
}

void SegmentCache::DropStream(const std::string& stream) {
    // Ids sort by stream and then by number, so a stream's segments are adjacent and the smallest
    // int finds the first. The iterator steps on before its entry is erased.
    auto it = entries_.lower_bound(SegmentId{stream, std::numeric_limits<int>::min()});
    while (it != entries_.end() && it->first.stream == stream) Remove(it++);
    largest_.erase(stream);
    std::error_code ec;
    fs::remove_all(dir_ + "/" + stream, ec);
}

std::uint64_t SegmentCache::BytesWhere(const std::function<bool(const SegmentId&)>& pred) const {
    std::uint64_t total = 0;
    for (const auto& [id, entry] : entries_)
        if (pred(id)) total += entry.size;
    return total;
}

std::uint64_t SegmentCache::LargestOf(const std::string& stream) const {
    const auto it = largest_.find(stream);
    return it == largest_.end() ? 0 : it->second;
}

}  // namespace xl::cloud
