// The search site's menu texts: the programmes of a category, page by page, and the
// programmes a keyword finds. Each programme line opens the programme's page.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/library/catalogue.h"

namespace xl::cloud {

// Programmes on one page of a category menu, and found by one search at most.
inline constexpr std::size_t kMenuPageSize = 100;
// Longer keywords name no programme; the program's keyword box holds far less.
inline constexpr std::size_t kMaxKeywordBytes = 256;

// The address of a programme's page below the search site.
std::string ProgrammeTarget(const MenuProgramme& programme);

// The menu text of page (from 1) of the category; nothing when the category has no such page.
// An empty category's first page is one line saying so.
std::optional<std::string> CategoryMenu(const MenuCatalogue& catalogue,
                                        const MenuCategory& category, int page);

// The available programmes whose names hold every blank-separated word of the keyword (UTF-8),
// ASCII letters in either case; none for a keyword without words.
std::vector<const MenuProgramme*> FindProgrammes(const MenuCatalogue& catalogue,
                                                 std::string_view keyword);

// The menu text of what a search found; one line saying so when nothing.
std::string ResultsMenu(const std::vector<const MenuProgramme*>& found);

// One line: the words were too long to be any programme's name.
std::string KeywordTooLongMenu();
// One line: there is no such category page.
std::string NothingHereMenu();

}  // namespace xl::cloud
