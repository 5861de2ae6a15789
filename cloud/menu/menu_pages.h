// What the side menu site answers: the main menu, the pages of services this cloud does not
// offer, and the page for destinations it does not know.
#pragma once

#include <string>
#include <string_view>

namespace xl::cloud {

// The main menu a program without its local menu file downloads: the categories, the search
// pages and the request board, as a menu text in CP936.
std::string MainMenuText();

// A page in CP936 titled title that says plainly the reference cloud does not offer what, and
// leads back to the start page.
std::string UnofferedPage(std::string_view title, std::string_view what);

// The page for a menu entry whose destination the program does not know; asked is what the
// entry asked for (percent-escaped, UTF-8 or CP936), shown escaped and cut to a sane length.
std::string UnknownDestinationPage(std::string_view asked);

// The start page's address on this web site, where these pages lead back to.
inline constexpr const char* kStartPagePath = "/start.html?V92";

}  // namespace xl::cloud
