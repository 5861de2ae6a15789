/*
 * Picks a programme page's episode links out by fixed text markers and turns a chosen row into a
 * link to open. ParseProgrammePage scans the same page twice, first for source lists and then for
 * BT parts, and both scans add to one capped row list. The separator in a row's caption records
 * which scan made it, and EpisodeLink relies on that later.
 */
#include "app/programme_links.h"

#include <string>
#include <string_view>

#include "links/codecs.h"
#include "net/http_request.h"
#include "platform/text_util.h"

namespace xl {
namespace {

constexpr std::string_view kSourceBlock = "script>var j=0;for";
constexpr std::string_view kSourceListStart = "var GvodUrls = \"";
constexpr std::string_view kSourceListEnd = "\";</script>";
constexpr std::string_view kSourceLinkSeparator = "###";
constexpr std::string_view kBtBlock = "playlist tmb xmlist";
constexpr std::string_view kBtPartStart = "<dd><div class='mline'><span class='mtitle'>";
constexpr std::string_view kBtPartEnd = "</a></span></div></dd>";
constexpr std::string_view kBtLinkSeparator = "return OnDownloadClick_Simple(this,1)";
constexpr std::string_view kBtValueStart = "cid=";
constexpr std::string_view kBtValueEnd = "'/>";
// The full-width dash "—" in CP936.
constexpr std::string_view kBtDash = "\xA1\xAA";

// Calls visit(piece, last) for each piece between the separators, in order, empty ones included
// (also after a separator at the very end); none for an empty text. Stops when visit returns
// false. Pieces are views into text, so cutting a page costs one pass and no copies.
template <class Visit>
void ForEachPiece(std::string_view text, std::string_view separator, Visit visit) {
    // An empty text must end here, since the last call below would otherwise visit one empty
    // piece.
    if (text.empty()) return;
    for (size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator)) {
        if (!visit(text.substr(0, at), false)) return;
        text.remove_prefix(at + separator.size());
    }
    visit(text, true);
}

Text Caption(size_t block, std::string_view separator, size_t link) {
    Text caption = std::to_string(block);
    caption += separator;
    caption += std::to_string(link);
    return caption;
}

bool Full(const std::vector<EpisodeRow>& rows) {
    return rows.size() >= kMaxEpisodeRows;
}

void AddSourceRows(std::string_view page, std::vector<EpisodeRow>& rows) {
    size_t k = 0;
    // Piece 1 is the text before the first marker, so k - 1 numbers the real blocks from 1. The
    // list "a###b" in the first block gives the captions "1-1" and "1-2".
    ForEachPiece(page, kSourceBlock, [&](std::string_view block, bool) {
        ++k;
        // The pieces visited below are views into this text, so it must stay alive until the inner
        // loop ends; each row takes its own copy.
        const Text list = TextBetween(block, kSourceListStart, kSourceListEnd);
        size_t j = 0;
        ForEachPiece(list, kSourceLinkSeparator, [&](std::string_view link, bool) {
            rows.push_back({Caption(k - 1, "-", ++j), Text(link)});
            return !Full(rows);
        });
        return !Full(rows);
    });
}

void AddBtRows(std::string_view page, const Text& bt_site_base, std::vector<EpisodeRow>& rows) {
    // Rows are pushed before the limit is tested, so starting with a full list would go one over.
    if (Full(rows)) return;
    size_t k = 0;
    ForEachPiece(page, kBtBlock, [&](std::string_view block, bool) {
        ++k;
        const Text part = TextBetween(block, kBtPartStart, kBtPartEnd);
        size_t j = 0;
        ForEachPiece(part, kBtLinkSeparator, [&](std::string_view link, bool last) {
            // The piece after the last separator holds no link of its own.
            if (last) return false;
            Text address = bt_site_base;
            // A value "A&mc=B" becomes "A/B" behind the site base.
            address += ReplaceAll(TextBetween(link, kBtValueStart, kBtValueEnd), "&mc=", "/");
            // The text before the first marker is again piece 1, so the first BT block has k = 2
            // and its first link is captioned "12—1".
            rows.push_back({Caption(k + 10, kBtDash, ++j), std::move(address)});
            return !Full(rows);
        });
        return !Full(rows);
    });
}

}  // namespace

std::vector<EpisodeRow> ParseProgrammePage(const Text& page, const Text& bt_site_base) {
    std::vector<EpisodeRow> rows;
    AddSourceRows(page, rows);
    AddBtRows(page, bt_site_base, rows);
    return rows;
}

std::vector<EpisodeRow> FetchProgramme(const Text& address, const Text& bt_site_base) {
    HttpArgs args;
    args.max_body = kDetailPageBound;
    // An empty page gives no rows, because ForEachPiece visits nothing.
    return ParseProgrammePage(HttpRequest(address, args), bt_site_base);
}

// The Base64 covers the address together with its "AA" and "ZZ", as thunder links require.
Text ThunderWrap(const Text& address) {
    Text wrapped = "AA";
    wrapped += address;
    wrapped += "ZZ";
    Text link = "thunder://";
    link += Base64Encode(wrapped);
    return link;
}

Text EpisodeLink(const EpisodeRow& row) {
    // Only AddBtRows puts this dash in a caption; source captions are digits and an ASCII "-".
    // Changing the caption format would therefore change which links get wrapped.
    if (row.caption.find(kBtDash) != Text::npos) return ThunderWrap(row.address);
    return row.address;
}

}  // namespace xl
