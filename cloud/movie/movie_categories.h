// The movie site's categories: the numbers of its "GvodHtml/N.html" pages and their names, as
// the program's search window carries them on its buttons, plus the latest list it opens with.
#pragma once

#include <span>
#include <string_view>

namespace xl::cloud {

struct MovieCategory {
    int number = 0;
    std::string_view name;
};

// Lists every programme, newest first; the search window's first listing.
inline constexpr int kLatestCategory = 15;

// Every category in the order of the search window's buttons, the latest list last.
std::span<const MovieCategory> MovieCategories();
const MovieCategory* FindMovieCategory(int number);

}  // namespace xl::cloud
