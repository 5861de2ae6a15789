// What identifies the main window between instances of the program.
#pragma once

namespace xl {

// Fixed for the life of the program; a build with another title is another program.
inline constexpr char kMainWinTitle[] = "星澜云点播 V9.2 正式版";
// The class under which the program's top-level windows are known.
inline constexpr char kMainWinClass[] = "XinglanVodWindow";

}  // namespace xl
