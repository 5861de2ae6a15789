// aMule's Temp/NNN.part.met: what it knows about the sparse Temp/NNN.part beside it, above all
// which byte ranges are still missing (the gaps). aMule 2.3.3 rewrites the file in place (the
// old one removed, the new one written), so a reader can meet it half written: a file cut
// short is refused here, and the caller keeps the last one that parsed.
//
// What the gaps promise: aMule takes received bytes out of its gap list as soon as they reach
// its write buffer, and writes the buffer to the .part at the next flush (when it holds more
// than FileBufferSizePref x 15000 bytes, or after 60 s), rewriting this file at the end of each
// flush. A file written by a flush describes bytes on disk; one written in between (a resume
// or a priority or category change) may already count bytes still in the buffer. So the bytes
// outside the gaps are on disk but for at most one buffer's worth that a flush brings within
// the next minute, and a part found corrupt when hashed is made a gap again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xl::cloud::ed2k {

// Far above the largest real one (a 256 GiB file has ~28000 part hashes, 450 KiB).
inline constexpr std::size_t kMaxPartMetBytes = 4u << 20;
// More tags than any real file holds: a very fragmented download has a few thousand gaps.
inline constexpr std::uint32_t kMaxPartMetTags = 200000;

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t end = 0;  // one past the last byte
    bool operator==(const ByteRange&) const = default;
};

struct PartMet {
    std::string hash;  // 32 lower-case hex digits
    std::uint64_t size = 0;
    std::string name;             // UTF-8; empty when the file names none
    std::vector<ByteRange> gaps;  // missing bytes: sorted, merged, within size
    bool paused = false;
};

// Nothing for anything but a whole, well-formed .part.met of aMule's own versions (0xE0, and
// 0xE2 for files over 4 GiB); a gap named with only one of its ends is refused as well, since
// taking its bytes for present could hand out bytes that are not on disk.
[[nodiscard]] std::optional<PartMet> ParsePartMet(std::string_view bytes);

// The file at path parsed, read with a bound; nothing when it is missing, too large or bad.
[[nodiscard]] std::optional<PartMet> ReadPartMet(const std::string& path);

// How many bytes from offset on are present: up to the next gap or the end; 0 inside a gap or
// at or past the end.
std::uint64_t ReadyFrom(const PartMet& met, std::uint64_t offset);

}  // namespace xl::cloud::ed2k
