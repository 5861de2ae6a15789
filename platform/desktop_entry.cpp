#include "platform/desktop_entry.h"

#include "platform/codepage.h"

namespace xl {
namespace {

// Desktop entries are UTF-8 text lines, so a value must be UTF-8 without control characters.
bool IsEntryLine(const std::string& value) {
    for (const char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return codepage::Utf16ToUtf8(codepage::Utf8ToUtf16(value)) == value;
}

}  // namespace

std::string CheckEntryValues(const DesktopEntry& entry) {
    // Exec wants the program's path absolute.
    if (entry.program.empty() || entry.program.front() != '/' || !IsEntryLine(entry.program))
        return "program path is not an absolute UTF-8 path: " + entry.program;
    for (const std::string* value : {&entry.name, &entry.comment, &entry.icon, &entry.categories})
        if (value->empty() || !IsEntryLine(*value))
            return "desktop entry value is empty or not one line of UTF-8: " + *value;
    return "";
}

std::string DesktopEntryText(const DesktopEntry& entry, std::string_view mime_type) {
    std::string text = "[Desktop Entry]\nVersion=1.4\nType=Application\n";
    text.append("Name=").append(entry.name).append("\n");
    text.append("Comment=").append(entry.comment).append("\n");
    text.append("Exec=").append(DesktopExecValue(entry.program)).append("\n");
    text.append("Icon=").append(entry.icon).append("\nTerminal=false\n");
    text.append("MimeType=").append(mime_type).append(";\n");
    text.append("Categories=").append(entry.categories).append("\n");
    return text;
}

std::string DesktopExecValue(const std::string& program_path) {
    // First the quoting of one argument, then the escapes every string value gets, and "%%"
    // for a literal percent sign, which would otherwise start a field code. (GLib 2.74 looks
    // the program up before it turns "%%" back into "%", so GLib desktops pass over an entry
    // whose path holds a percent sign; the entry is still what the format asks for.)
    std::string quoted = "\"";
    for (const char c : program_path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '%') {
            value += "%%";
        } else {
            value += c;
        }
    }
    return value + " %f";
}

}  // namespace xl
