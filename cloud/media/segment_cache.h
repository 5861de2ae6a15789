// Finished segments on disk, shared by every viewer and every run: segment n of one variant of
// one file is the same whichever conversion made it, so once made it is answered to anyone.
// Bounded in bytes by whoever owns it: the least recently used segment goes first.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>

namespace xl::cloud {

struct SegmentId {
    std::string stream;  // source key and variant name: "KEY-a1"
    int n = 0;
    auto operator<=>(const SegmentId&) const = default;
};

class SegmentCache {
  public:
    // Segments live below dir; what an earlier run left there is removed.
    explicit SegmentCache(std::string dir);

    // The segment's file, marked as just used; nothing when it is not cached.
    [[nodiscard]] std::optional<std::string> Find(const SegmentId& id);
    bool Has(const SegmentId& id) const { return entries_.count(id) != 0; }
    // Moves a finished file (on the same file system) into the cache. False when it cannot be
    // moved; a segment cached already keeps its file and the new one is removed.
    [[nodiscard]] bool Adopt(const SegmentId& id, const std::string& file);
    // Removes the least recently used segment that keep() does not protect; its size, or
    // nothing when every segment is protected.
    std::optional<std::uint64_t> EvictOne(const std::function<bool(const SegmentId&)>& keep);
    // Every segment of one stream goes (its file left the service).
    void DropStream(const std::string& stream);

    std::uint64_t Bytes() const { return bytes_; }
    // The bytes of the segments that pred picks.
    std::uint64_t BytesWhere(const std::function<bool(const SegmentId&)>& pred) const;
    size_t Count() const { return entries_.size(); }
    // The largest segment of a stream, for what its next segment may take.
    std::uint64_t LargestOf(const std::string& stream) const;

  private:
    struct Entry {
        std::uint64_t size = 0;
        std::list<SegmentId>::iterator use;  // its place in lru_
    };
    std::string PathOf(const SegmentId& id) const;
    void Remove(std::map<SegmentId, Entry>::iterator it);

    std::string dir_;
    std::map<SegmentId, Entry> entries_;
    std::list<SegmentId> lru_;  // least recently used first
    std::map<std::string, std::uint64_t> largest_;
    std::uint64_t bytes_ = 0;
};

}  // namespace xl::cloud
