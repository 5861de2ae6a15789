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
    std::string json =
        "{\"ret\": 0, \"info_hash\": \"" + item.info_hash + "\", \"subfile_list\": [";
    const std::uint64_t total = item.files.size();
    for (std::uint64_t i = offset; i < total && i - offset < count; ++i) {
        const LibraryFile& file = item.files[i];
        if (i > offset) json += ", ";
        json += "{\"index\": " + std::to_string(file.index) + ", \"url_hash\": \"" +
                Sha1Hex(item.info_hash + "/" + std::to_string(file.index)) + "\", \"name\": \"" +
                PercentEncodeName(file.name) + "\", \"file_size\": " + std::to_string(file.size) +
                "}";
    }
    return json + "], \"record_num\": " + std::to_string(total) + "}";
}

std::string UnknownTorrentListing(std::string_view asked_hash) {
    // Only hex digits are echoed: no letter of "index" is one, and nothing else gets into JSON.
    const bool hex =
        asked_hash.size() <= 64 && std::all_of(asked_hash.begin(), asked_hash.end(),
                                               [](char c) { return HexDigitValue(c) >= 0; });
    return "{\"ret\": 1, \"info_hash\": \"" + std::string(hex ? asked_hash : "") +
           "\", \"subfile_list\": [], \"record_num\": 0}";
}

}  // namespace xl::cloud
