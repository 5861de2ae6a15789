// Menu texts of the side menu: CP936 lines, each a record of fields split at "★": label,
// target, kind, destination.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace xl {

struct MenuEntry {
    Text label;
    Text target;
    Text kind;
    Text destination;
};

// A menu text is a page-sized thing; more than this is no menu.
inline constexpr std::size_t kMenuTextBound = std::size_t{1} << 20;
// So many entries fill the list for any menu a site would send.
inline constexpr std::size_t kMaxMenuEntries = 10000;

// Lines end with CR LF; a lone LF or CR ends one too. "★" is found character by character, so
// the trail byte of one character and the lead byte of the next never make one. A line with
// fewer than two fields is skipped, fields after the fourth are ignored, missing ones are
// empty. At most kMaxMenuEntries entries.
std::vector<MenuEntry> ParseMenuText(std::string_view text);

// The menu line of an entry, without a line break.
Text MenuLine(const MenuEntry& entry);

}  // namespace xl
