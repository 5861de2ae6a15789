/*
 * Splits a key file into lines that keep their own endings, edits single lines, and joins them
 * again byte for byte. MakeDefault finds the line in force for a type through FindKey, then
 * rewrites it or adds one through AddToSection, and returns an Undo record. FormatUndo turns that
 * record into text and ParseUndo reads it back, so that RestoreDefault can later put the old line
 * back. A line number from FindKey holds only until a line is added or removed.
 */
#include "platform/mimeapps_list.h"

#include "platform/percent.h"
#include "platform/text_util.h"

namespace xl::mimeapps {
namespace {

// The blanks GLib's key-file reader skips at the start of a line and before the "=".
constexpr std::string_view kSpace = " \t\r\f\v";

std::string_view SkipSpace(std::string_view line) {
    const size_t first = line.find_first_not_of(kSpace);
    return first == std::string_view::npos ? std::string_view{} : line.substr(first);
}

// "[name]", optionally followed by blanks, gives name, as GLib reads a group line.
std::optional<std::string_view> HeaderName(std::string_view line) {
    line = SkipSpace(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    const size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    if (!Trim(line.substr(close + 1)).empty()) return std::nullopt;
    return line.substr(1, close - 1);
}

// The key of a "key=value" line; nullopt for headers, comments, blank and other lines.
std::optional<std::string_view> KeyOf(std::string_view line) {
    line = SkipSpace(line);
    const size_t eq = line.find('=');
    // The empty test comes before front(), which needs a character. Without the header test,
    // "[a=b]" would pass for a key named "[a".
    if (line.empty() || line.front() == '#' || eq == std::string_view::npos || HeaderName(line))
        return std::nullopt;
    std::string_view key = line.substr(0, eq);
    const size_t last = key.find_last_not_of(kSpace);
    return last == std::string_view::npos ? std::string_view{} : key.substr(0, last + 1);
}

// Printable ASCII stays readable; "%" is escaped so that decoding is unambiguous, and control
// bytes so that a stored line cannot break in two.
constexpr bool StaysInState(unsigned char b) {
    return b >= 0x20 && b < 0x7F && b != '%';
}

}  // namespace

// Only the last line can have an empty ending, which the editing methods rely on and keep.
// "a\r\nb" becomes "a" with "\r\n" and "b" with none; a file that ends in a newline gets no extra
// empty line.
ListFile::ListFile(std::string_view bytes) {
    while (!bytes.empty()) {
        const size_t nl = bytes.find('\n');
        if (nl == std::string_view::npos) {
            lines_.push_back({std::string(bytes), ""});
            break;
        }
        const bool crlf = nl > 0 && bytes[nl - 1] == '\r';
        lines_.push_back({std::string(bytes.substr(0, crlf ? nl - 1 : nl)), crlf ? "\r\n" : "\n"});
        bytes.remove_prefix(nl + 1);
    }
}

std::string ListFile::Bytes() const {
    std::string out;
    for (const Line& line : lines_) out.append(line.text).append(line.end);
    return out;
}

std::optional<size_t> ListFile::FindKey(std::string_view section, std::string_view key) const {
    std::optional<size_t> found;
    bool inside = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (const auto name = HeaderName(lines_[i].text)) {
            inside = *name == section;
        } else if (inside && KeyOf(lines_[i].text) == key) {
            // No early return: a later match, even in a repeated section, must replace this one.
            found = i;
        }
    }
    return found;
}

std::optional<size_t> ListFile::LastHeader(std::string_view section) const {
    for (size_t i = lines_.size(); i-- > 0;)
        if (HeaderName(lines_[i].text) == section) return i;
    return std::nullopt;
}

std::string ListFile::FirstEnding() const {
    for (const Line& line : lines_)
        if (!line.end.empty()) return line.end;
    return std::string(1, '\n');
}

// Without a line number the text goes to the front, which AddToSection uses for an empty file.
void ListFile::InsertAfter(std::optional<size_t> line, std::string text) {
    if (!line) {
        lines_.insert(lines_.begin(), Line{std::move(text), std::string(1, '\n')});
        return;
    }
    // A new line ends the way the file's lines do; after a last line without ending, that
    // line gets the ending and the new one goes without, so removal can give both back.
    std::string end;
    // Adding "c" after the last line of "a\r\nb" gives "a\r\nb\r\nc", still without a final
    // newline.
    if (lines_[*line].end.empty()) {
        lines_[*line].end = FirstEnding();
    } else {
        end = lines_[*line].end;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*line) + 1,
                  Line{std::move(text), std::move(end)});
}

bool ListFile::AddToSection(std::string_view section, std::string text) {
    std::optional<size_t> header = LastHeader(section);
    const bool created = !header;
    if (created) {
        // Built by appending: g++ 12 at -O3 mistakes the chained operator+ for an overlap.
        std::string text_of_header(1, '[');
        text_of_header.append(section).append(1, ']');
        InsertAfter(lines_.empty() ? std::nullopt : std::optional(lines_.size() - 1),
                    std::move(text_of_header));
        header = lines_.size() - 1;
    }
    // Starting at the header lets a section without keys take the line right below it. Comments
    // and blank lines after the last key stay below the new line: with "[S]", "a=1", "", "[T]" it
    // goes between "a=1" and the blank.
    size_t after = *header;
    for (size_t i = *header + 1; i < lines_.size() && !HeaderName(lines_[i].text); ++i)
        if (KeyOf(lines_[i].text)) after = i;
    InsertAfter(after, std::move(text));
    return created;
}

void ListFile::Remove(size_t line) {
    // Must run before the erase, while line - 1 still names the neighbour. Removing "c" from
    // "a\r\nb\r\nc" gives back "a\r\nb".
    if (lines_[line].end.empty() && line > 0) lines_[line - 1].end.clear();
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(line));
}

void ListFile::RemoveSectionIfEmpty(std::string_view section) {
    const auto header = LastHeader(section);
    // A blank or comment line directly below the header is enough to keep it.
    if (header && (*header + 1 == lines_.size() || HeaderName(lines_[*header + 1].text)))
        Remove(*header);
}

std::string_view FirstEntry(std::string_view line) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return {};
    std::string_view rest = line.substr(eq + 1);
    while (!rest.empty()) {
        const size_t semi = rest.find(';');
        // With no semicolon left, semi is npos and substr takes the whole rest. Empty entries are
        // passed over: "t=; ;b.desktop" gives "b.desktop".
        const std::string_view entry = Trim(rest.substr(0, semi), kSpace);
        if (!entry.empty()) return entry;
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
    }
    return {};
}

std::optional<Undo> MakeDefault(ListFile& list, std::string_view mime,
                                std::string_view desktop_id) {
    std::string line = std::string(mime) + "=" + std::string(desktop_id) + ";";
    const auto at = list.FindKey(kDefaultSection, mime);
    if (!at) {
        Undo undo;
        undo.created_section = list.AddToSection(kDefaultSection, std::move(line));
        return undo;
    }
    // Only the first entry counts: when desktop_id stands later in the list, the line is still
    // rewritten and then names it alone.
    if (FirstEntry(list.Text(*at)) == desktop_id) return std::nullopt;
    // Rewritten in place, so its neighbours and any shadowed duplicates keep their places.
    Undo undo{list.Text(*at)};
    list.SetText(*at, std::move(line));
    return undo;
}

bool RestoreDefault(ListFile& list, std::string_view mime, std::string_view desktop_id,
                    const Undo& undo) {
    // Looked up afresh, since lines may have moved since MakeDefault ran.
    const auto at = list.FindKey(kDefaultSection, mime);
    if (!at || FirstEntry(list.Text(*at)) != desktop_id) return false;
    if (undo.earlier_line) {
        list.SetText(*at, *undo.earlier_line);
    } else {
        // The key line goes first: the header can only go once nothing stands below it.
        list.Remove(*at);
        if (undo.created_section) list.RemoveSectionIfEmpty(kDefaultSection);
    }
    return true;
}

std::string FormatUndo(const Undo& undo, std::string_view mime) {
    std::string out = "# What making this program the default changed in mimeapps.list, to undo.\n";
    out.append("mime=").append(mime).append("\n");
    if (undo.earlier_line)
        out.append("earlier=").append(PercentEscape(*undo.earlier_line, StaysInState)).append("\n");
    out.append("created_section=").append(undo.created_section ? "1" : "0").append("\n");
    out.append("created_file=").append(undo.created_file ? "1" : "0").append("\n");
    return out;
}

std::optional<Undo> ParseUndo(std::string_view text, std::string_view mime) {
    Undo undo;
    bool type_matches = false;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        const size_t eq = line.find('=');
        // Splitting at the first "=" keeps any further ones in the value, as an earlier line has
        // its own, unescaped.
        if (line.starts_with('#') || eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        if (key == "mime") type_matches = value == mime;
        // Here "+" must stay a plus, or a type such as image/svg+xml would come back changed.
        if (key == "earlier") undo.earlier_line = PercentDecode(value, false);
        if (key == "created_section") undo.created_section = value == "1";
        if (key == "created_file") undo.created_file = value == "1";
    }
    if (!type_matches) return std::nullopt;
    return undo;
}

}  // namespace xl::mimeapps
