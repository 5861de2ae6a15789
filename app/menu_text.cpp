/*
 * Converts between menu text and entries: ParseMenuText cuts lines and fields, and MenuLine joins
 * an entry back into one line.
 */
#include "app/menu_text.h"

#include "platform/ansi_literal.h"

namespace xl {
namespace {

constexpr std::string_view kStar = "\xA1\xEF";  // "★" in CP936

bool IsLeadByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x81 && b <= 0xFE;
}

// The fields of one line, split at every "★" that starts a character.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (size_t i = 0; i < line.size();) {
        // Stepping by whole characters matters: in the bytes B0 A1 EF BB the middle pair looks
        // like "★", but the scan goes from B0 to EF and never tests it.
        if (line.substr(i, kStar.size()) == kStar) {
            fields.push_back(line.substr(start, i - start));
            i += kStar.size();
            start = i;
        } else {
            // A lead byte at the very end of the line has no partner, so it counts as one byte.
            i += IsLeadByte(line[i]) && i + 1 < line.size() ? 2 : 1;
        }
    }
    fields.push_back(line.substr(start));
    return fields;
}

}  // namespace

std::vector<MenuEntry> ParseMenuText(std::string_view text) {
    std::vector<MenuEntry> entries;
    while (!text.empty() && entries.size() < kMaxMenuEntries) {
        const size_t end = text.find_first_of("\r\n");
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end);
        // CR LF is removed as a pair, so it does not produce an extra blank line.
        if (text.starts_with("\r\n")) {
            text.remove_prefix(2);
        } else if (!text.empty()) {
            text.remove_prefix(1);
        }
        // A blank line gives one empty field and is dropped by the next test.
        const auto fields = Fields(line);
        if (fields.size() < 2) continue;
        auto field = [&fields](size_t i) { return i < fields.size() ? Text(fields[i]) : Text(); };
        entries.push_back({field(0), field(1), field(2), field(3)});
    }
    return entries;
}

Text MenuLine(const MenuEntry& entry) {
    const Text star(kStar);
    return entry.label + star + entry.target + star + entry.kind + star + entry.destination;
}

}  // namespace xl
