/*
 * Builds the addresses of the movie site's category and search pages, fetches such a page and
 * picks its entries out with one heading pattern.
 */
#include "app/movie_listing.h"

#include <algorithm>
#include <climits>
#include <string>

#include "links/codecs.h"
#include "net/http_request.h"
#include "platform/regex.h"

namespace xl {
namespace {

constexpr const char* kEntryPattern = R"re(<h3><a href="(.*?)">(.*?)</a>(.*?)</h3>)re";

}  // namespace

Text CategoryPageAddress(const Text& site_base, const Text& category, int page) {
    Text address = site_base;
    address += category;
    // Page 1 of "GvodHtml/15" is "GvodHtml/15.html"; page 2 is "GvodHtml/15_2.html".
    if (page != 1) {
        address += '_';
        address += std::to_string(page);
    }
    address += ".html";
    return address;
}

Text SearchPageAddress(const Text& site_base, int page, const Text& keyword) {
    Text address = site_base;
    address += "search.asp?page=";
    address += std::to_string(page);
    address += "&searchword=";
    address += UrlEncodeAnsi(keyword);
    address += "&searchtype=-1";
    return address;
}

int StepMoviePage(int page, int step) {
    // The sum is made in a wider type because signed int overflow is undefined.
    const long long next = static_cast<long long>(page) + step;
    if (next > INT_MAX) return INT_MAX;
    if (next < INT_MIN) return INT_MIN;
    return static_cast<int>(next);
}

std::vector<MovieEntry> ParseListingPage(const Text& page) {
    static const Regex entry(kEntryPattern);
    std::vector<MovieEntry> rows;
    std::vector<RegexMatch> matches = entry.FindAll(page);
    rows.reserve(std::min(matches.size(), kMaxListingRows));
    for (RegexMatch& m : matches) {
        if (rows.size() == kMaxListingRows) break;
        // The number is taken from the row count before the push, so the first row is 1. The texts
        // are moved out of the match, which is not used again.
        rows.push_back({std::to_string(rows.size() + 1), std::move(m.groups[2]),
                        std::move(m.groups[1]), std::move(m.groups[3])});
    }
    return rows;
}

ListingPage FetchListing(const Text& address) {
    HttpArgs args;
    args.max_body = kListingPageBound;
    Text headers;
    args.response_headers = &headers;
    const Text page = HttpRequest(address, args);
    // A site that answers with an empty body still counts as answered through its headers, which
    // sets it apart from a request that got nothing.
    return ListingPage{ParseListingPage(page), !headers.empty() || !page.empty()};
}

}  // namespace xl
