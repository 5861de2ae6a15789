// The search site's pages over the catalogue: the index of categories, the search form and
// the player's start page. Links lead to the programme pages.
#pragma once

#include <string>
#include <string_view>

#include "cloud/library/catalogue.h"

namespace xl::cloud {

// Every category with its programmes, in CP936.
std::string CatalogueIndexPage(const MenuCatalogue& catalogue);

// The search form; with a query (UTF-8), the programmes it finds below it. too_long: the
// query was refused for its length.
std::string SearchFormPage(const MenuCatalogue& catalogue, std::string_view query, bool too_long);

// Every programme with its files, each leading to its programme page.
std::string PlayerIndexPage(const MenuCatalogue& catalogue);

// Where the search site's pages live on the web site.
inline constexpr const char* kSearchRoot = "/search/";

}  // namespace xl::cloud
