/*
 * Builds the sub-file answers by joining strings, in a layout that must not change. SubfileListing
 * cuts a page out of a library item and passes it to SubfileListingOf, the shared writer for
 * listings with files. The two refusals differ in their ret value and echo the asked hash only
 * after EchoedHash has checked it.
 */
#include "cloud/vod/subfile_listing.h"

#include <algorithm>

#include "cloud/library/info_hash.h"
#include "cloud/library/media_library.h"
#include "platform/percent.h"
#include "platform/text_util.h"

namespace xl::cloud {

std::string PercentEncodeName(std::string_view utf8) {
    return PercentEscape(utf8, IsUnreserved);
}

std::string SubfileListing(const LibraryItem& item, std::uint64_t count, std::uint64_t offset) {
    count = std::min(count, kMaxListed);
    std::vector<ListedFile> page;
    const std::uint64_t total = item.files.size();
    // Comparing i - offset avoids offset + count, which could wrap for a huge offset. With 5
    // files, offset 3 and count 1000 it lists entries 3 and 4; an offset past the end gives an
    // empty page that still reports the total.
    for (std::uint64_t i = offset; i < total && i - offset < count; ++i)
        page.push_back({item.files[i].index, item.files[i].name,
                        static_cast<std::uint64_t>(item.files[i].size)});
    return SubfileListingOf(item.info_hash, page, total);
}

std::string SubfileListingOf(std::string_view info_hash, const std::vector<ListedFile>& page,
                             std::uint64_t total) {
    const std::string hash(info_hash);
    std::string json = "{\"ret\": 0, \"info_hash\": \"" + hash + "\", \"subfile_list\": [";
    for (std::size_t i = 0; i < page.size(); ++i) {
        const ListedFile& file = page[i];
        if (i > 0) json += ", ";
        // url_hash is derived from the torrent hash and the file index, not from content, so it is
        // the same on whichever page the file appears. The case of the hash matters, since the
        // text itself is hashed.
        json += "{\"index\": " + std::to_string(file.index) + ", \"url_hash\": \"" +
                Sha1Hex(hash + "/" + std::to_string(file.index)) + "\", \"name\": \"" +
                PercentEncodeName(file.name) + "\", \"file_size\": " + std::to_string(file.size) +
                "}";
    }
    return json + "], \"record_num\": " + std::to_string(total) + "}";
}

namespace {

// Only hex digits are echoed: no letter of "index" is one, and nothing else gets into JSON.
std::string_view EchoedHash(std::string_view asked_hash) {
    // One bad character or more than 64 of them drops the whole hash, never part of it. The result
    // views the caller's text, so it must be copied while that lives.
    const bool hex =
        asked_hash.size() <= 64 && std::all_of(asked_hash.begin(), asked_hash.end(),
                                               [](char c) { return HexDigitValue(c) >= 0; });
    return hex ? asked_hash : "";
}

}  // namespace

std::string UnknownTorrentListing(std::string_view asked_hash) {
    return "{\"ret\": 1, \"info_hash\": \"" + std::string(EchoedHash(asked_hash)) +
           "\", \"subfile_list\": [], \"record_num\": 0}";
}

// ret 3 sets this apart from the unknown torrent's 1. The message must stay free of the word
// "index" too.
std::string BusyTorrentListing(std::string_view asked_hash, std::int64_t retry_seconds) {
    return "{\"ret\": 3, \"info_hash\": \"" + std::string(EchoedHash(asked_hash)) +
           "\", \"subfile_list\": [], \"record_num\": 0, \"msg\": \"too many new torrents "
           "from this address, ask again in " +
           std::to_string(retry_seconds) + " s\"}";
}

}  // namespace xl::cloud
