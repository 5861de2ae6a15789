// The cloud on-demand sub-file listing of a torrent. The program cuts fragments out of it and
// runs a pattern over it instead of parsing JSON, so the layout and spacing are fixed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xl::cloud {

struct LibraryItem;

// At most this many files per answer, whatever is asked.
inline constexpr std::uint64_t kMaxListed = 1000;

// One listed file of a torrent.
struct ListedFile {
    int index = 0;
    std::string name;  // UTF-8
    std::uint64_t size = 0;
};

// The answer for a known torrent: up to count files from offset on.
std::string SubfileListing(const LibraryItem& item, std::uint64_t count, std::uint64_t offset);
// The same for any torrent: page holds the listed files, total how many it has in all.
std::string SubfileListingOf(std::string_view info_hash, const std::vector<ListedFile>& page,
                             std::uint64_t total);
// The answer for a hash the library does not hold. It has no file list and never the word
// "index", so the program keeps the files it showed before.
std::string UnknownTorrentListing(std::string_view asked_hash);
// The same, for a client that has started too many new torrents lately, with a message that
// says when to ask again.
std::string BusyTorrentListing(std::string_view asked_hash, std::int64_t retry_seconds);

// Every byte except ASCII letters, digits and "-_.~" as "%" and two upper-case hex digits.
std::string PercentEncodeName(std::string_view utf8);

}  // namespace xl::cloud
