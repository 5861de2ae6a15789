// What a click on a side menu entry does, decided by its destination first and its kind second.
#pragma once

#include "app/menu_text.h"
#include "platform/text.h"

namespace xl {

struct MenuAction {
    enum Kind {
        kNothing,
        kDownload,     // download address as the next menu text
        kShowRecords,  // fill the list from the play record file
        kNavigate,     // open address in the browser control
    };
    Kind kind = kNothing;
    Text address;
};

MenuAction DecideMenuClick(const MenuEntry& entry, const Text& menu_base, const Text& search_base);

}  // namespace xl
