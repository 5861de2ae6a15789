/*
 * Builds the request address for one page of cloud play history, turns the answer into name and
 * address rows, and rewrites a row's address into a form that can be played.
 */
#include "app/history_page.h"

#include <string>

#include "links/codecs.h"
#include "platform/regex.h"
#include "platform/text_util.h"

namespace xl {
namespace {

// The two literals join into one pattern that expects the keys in exactly this order and spacing.
// Only group 5, the file name, and group 6, the source address, are used.
constexpr const char* kRecordPattern =
    R"re("gcid":(.*?), "url_hash": "(.*?)", "from": "(.*?)", "cid":(.*?), "file_name": "(.*?)", )re"
    R"re("src_url": "(.*?)", "file_size": (.*?))re";

}  // namespace

Text HistoryPageAddress(const Text& vod_base, int offset) {
    return vod_base + "/req_history_play_list/req_num/100/req_offset/" + std::to_string(offset);
}

std::vector<HistoryRow> ParseHistoryPage(const Text& body) {
    std::vector<HistoryRow> rows;
    if (body.find("//") == Text::npos) return rows;
    const Text lines = ReplaceAll(ReplaceAll(body, "{", "\r\n"), "}", "\r\n");
    static const Regex record(kRecordPattern);
    for (const RegexMatch& match : record.FindAll(lines)) {
        Text name = UrlDecodeUtf8(match.Group(5));
        // For example, "%2541" first decodes to "%41" and then to "A".
        if (name.find('%') != Text::npos) name = UrlDecodeUtf8(name);
        rows.push_back({std::move(name), UrlDecodeUtf8(match.Group(6))});
    }
    return rows;
}

Text PlayableHistoryAddress(const Text& address) {
    return ReplaceAll(address, "bt://", "magnet:?xt=urn:btih:");
}

}  // namespace xl
