// The text of a freedesktop.org desktop entry that starts a program with one file.
#pragma once

#include <string>
#include <string_view>

namespace xl {

// How the desktop shows the program. The values are the caller's; each must be one line of
// UTF-8 (CheckEntryValues).
struct DesktopEntry {
    std::string name;        // Name=
    std::string comment;     // Comment=
    std::string icon;        // Icon=: the icon's name in the icon theme
    std::string categories;  // Categories=, each followed by ';'
    std::string program;     // the absolute path that Exec= starts
};

// Empty when every value can go into the entry as it is; else what is wrong, in English.
std::string CheckEntryValues(const DesktopEntry& entry);

// The whole entry, for a handler of the one MIME type.
std::string DesktopEntryText(const DesktopEntry& entry, std::string_view mime_type);

// The desktop entry's Exec value that starts program_path with one file: the path quoted and
// escaped as desktop entries want, then " %f".
std::string DesktopExecValue(const std::string& program_path);

}  // namespace xl
