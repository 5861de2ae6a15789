// A programme's detail page turned into its episode rows: the on-demand links of each play
// source, then the links of the BT sub-site, and what a row plays or copies.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/text.h"

namespace xl {

// One row of the episode list 超级列表框1.
struct EpisodeRow {
    // "k-j" for the j-th link of play source k (from 0), "k—j" (full-width dash) for the j-th
    // link of BT block k (from 11).
    Text caption;
    Text address;  // a source's link as found, or the BT sub-site base and the link's value
};

// Largest detail page read; a programme page of the site is well under a megabyte.
inline constexpr std::size_t kDetailPageBound = std::size_t{8} << 20;
// Most rows one programme shows, so a hostile page cannot fill memory with list items.
inline constexpr std::size_t kMaxEpisodeRows = 50'000;

// All play-source rows, then all BT rows; at most kMaxEpisodeRows.
std::vector<EpisodeRow> ParseProgrammePage(const Text& page, const Text& bt_site_base);

// Fetches a detail page (plain GET, at most kDetailPageBound) and lists its rows; a failed
// request lists nothing. Blocks; on the window thread, window events run between reads.
std::vector<EpisodeRow> FetchProgramme(const Text& address, const Text& bt_site_base);

// "thunder://" + Base64 of "AA" + address + "ZZ".
Text ThunderWrap(const Text& address);

// What a double-click plays and a right-click copies: a BT row (its caption holds the
// full-width dash) as a thunder link, any other row as listed.
Text EpisodeLink(const EpisodeRow& row);

}  // namespace xl
