// The movie site's listings: the addresses of a category page and of a keyword search page, and
// the programme entries picked out of either page.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/text.h"

namespace xl {

// One row of the result list 超级列表框2, its fields as they stand in the page.
struct MovieEntry {
    Text number;  // 序号: the entry's place on this page, from 1
    Text name;    // 节目名称: the link text
    Text target;  // 节目地址: the link target, a path behind the site base
    Text year;    // 上映年代: what follows the link inside the heading
};

// The category page path listed when the search window opens; no category button carries it.
inline constexpr char kFirstMovieCategory[] = "GvodHtml/15";

// site_base + category + "_" page (none for page 1) + ".html".
Text CategoryPageAddress(const Text& site_base, const Text& category, int page);

// The search page for keyword, sent percent-encoded byte by byte; an empty keyword stays empty.
Text SearchPageAddress(const Text& site_base, int page, const Text& keyword);

// The page number one step away, held at the ends of int rather than wrapping.
int StepMoviePage(int page, int step);

// Largest listing page read; a category page of the site is a few hundred kilobytes.
inline constexpr std::size_t kListingPageBound = std::size_t{4} << 20;
// Most rows one listing shows, so a hostile page cannot fill memory with list items.
inline constexpr std::size_t kMaxListingRows = 50'000;

// Every programme heading of the page, in order ("." stops at line breaks, as headings stand on
// one line); at most kMaxListingRows.
std::vector<MovieEntry> ParseListingPage(const Text& page);

struct ListingPage {
    std::vector<MovieEntry> rows;
    // False when the site gave no answer at all (refused, timed out, its name not found), and
    // for a page given up before its header block was whole.
    bool answered = false;
};

// Fetches a listing page (plain GET, at most kListingPageBound) and picks its entries; a failed
// request lists nothing. Blocks; on the window thread, window events run between reads.
ListingPage FetchListing(const Text& address);

}  // namespace xl
