// Menu texts: what the program's side menu downloads, one record a line, fields separated by
// "★" (label, target, kind, destination), lines by CR LF, in CP936.
#pragma once

#include <span>
#include <string>

namespace xl::cloud {

struct MenuLine {
    std::string label;  // UTF-8
    std::string target;
    std::string kind;
    std::string destination;
};

// The header value for menu texts.
inline constexpr const char* kMenuType = "text/plain; charset=GBK";

// The lines in CP936, each ended by CR LF. A "★", line break or control character inside a
// field would split a record, so each becomes "☆" or a blank. The program takes an empty text
// for a failed download, so no lines give one line saying the menu is empty.
std::string MenuText(std::span<const MenuLine> lines);

// A line that does nothing when clicked: a heading, a divider or a word of explanation.
MenuLine InertLine(std::string label);
// A line whose click downloads target (below the search site) as the next menu.
MenuLine SubMenuLine(std::string label, std::string target);
// A line whose click opens target (below the search site) in the program's browser.
MenuLine SearchPageLine(std::string label, std::string target);

}  // namespace xl::cloud
