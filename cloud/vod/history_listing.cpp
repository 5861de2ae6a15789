/*
 * Writes an account's plays as the fixed JSON text the program matches, or a fixed refusal when
 * nobody is logged in.
 */
#include "cloud/vod/history_listing.h"

#include "platform/md5.h"
#include "platform/percent.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

// "%" too, so the program's decoding gives back the address exactly.
bool KeepInSource(unsigned char b) {
    // An address holding %20 is sent as %2520, which one decoding turns back into %20.
    return StaysInUrl(b) && b != '%';
}

}  // namespace

std::string HistoryListing(const std::vector<PlayRecord>& plays) {
    // record_num counts the records handed in, not all that the account has.
    std::string out = "{\"resp\": {\"ret\": 0, \"record_num\": " + std::to_string(plays.size()) +
                      ", \"history_play_list\": [";
    for (size_t i = 0; i < plays.size(); ++i) {
        const PlayRecord& p = plays[i];
        if (i) out += ", ";
        // The hash is taken over the address as stored, before percent-encoding, so both fields
        // must come from the same src_url.
        out += "{\"gcid\":\"\", \"url_hash\": \"" + ToLowerAscii(Md5Hex(p.src_url)) +
               "\", \"from\": \"xinglan\", \"cid\":\"\", \"file_name\": \"" +
               PercentEscape(p.file_name, IsUnreserved) + "\", \"src_url\": \"" +
               PercentEscape(p.src_url, KeepInSource) +
               "\", \"file_size\": " + std::to_string(p.file_size) + "}";
    }
    return out + "]}}";
}

std::string NotLoggedInListing() {
    return "{\"resp\": {\"ret\": 1, \"msg\": \"not logged in\", \"record_num\": 0, "
           "\"history_play_list\": []}}";
}

}  // namespace xl::cloud
