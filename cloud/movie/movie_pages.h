// The movie site's pages, in CP936 as the program reads them: category and search listings
// whose entries are "<h3><a href="TARGET">NAME</a>YEAR</h3>", and a programme's page whose
// play sources and BT download blocks carry the markers the program cuts its links out with.
// Every page has the site's menu of categories and a search form, so a browser can use it too.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/movie/movie_links.h"
#include "cloud/movie/movie_store.h"

namespace xl::cloud {

// Where a programme's page lives, relative to the site's root.
std::string ProgrammeTarget(int number);
// A category page's address relative to the root: "GvodHtml/N.html", "GvodHtml/N_P.html".
std::string CategoryTarget(int category, long long page);
// A search page's address relative to the root, the keyword escaped as CP936 bytes.
std::string SearchTarget(std::string_view keyword_utf8, long long page);

struct ListingView {
    std::string title;    // UTF-8
    std::string keyword;  // UTF-8, shown in the search form
    MovieListing listing;
    long long page = 1;
    std::function<std::string(long long)> target;  // the address of another page
};
std::string ListingPage(const ListingView& view);

struct ProgrammeView {
    MovieProgramme programme;
    std::vector<PlaySource> sources;
    std::optional<std::string> bt_value;  // "cid" up to "'/>" of its torrent, when there is one
    std::string bt_address;               // the torrent's address on the BT sub-site
};
std::string ProgrammePage(const ProgrammeView& view);

// A page without entries that says what went wrong; keyword fills the search form.
std::string MessagePage(std::string_view title, std::string_view message,
                        std::string_view keyword = "");

}  // namespace xl::cloud
