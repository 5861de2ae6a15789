// What a start decides before it touches the running instance or the display: the options it
// answers itself, whether a display is there, and how much the libraries may print.
#pragma once

#include <optional>

namespace xl::program {

// --help and --version (and -h, -V) print their text and give the exit code; nothing for any
// other command line, which goes to the program or the running instance as before.
std::optional<int> AnswerInfoOption(int argc, char** argv);

// True when Qt can show windows: an X or Wayland display, or a platform named outright.
bool HasDisplay();

// Qt's and Chromium's chatter stays off unless XL_DEBUG=1; settings the user made win.
void QuietLibraryLogs();

}  // namespace xl::program
