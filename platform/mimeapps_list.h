// Edits of a user's mimeapps.list that change only the lines they mean to: every other byte,
// comment, blank line, line ending and odd spacing stays as the user left it, and each edit
// can be undone to the exact bytes from before.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xl::mimeapps {

inline constexpr std::string_view kDefaultSection = "Default Applications";

// The file as lines, each with its own ending ("\n", "\r\n", or none for a last line without
// one), so that Bytes() gives back exactly what was read.
class ListFile {
  public:
    explicit ListFile(std::string_view bytes);
    std::string Bytes() const;
    bool empty() const { return lines_.empty(); }

    // The line a key-file reader takes the key's value from: GLib merges repeated sections of
    // one name and lets the last repeated key win, so this is the last "key=" line in any
    // section of that name.
    std::optional<size_t> FindKey(std::string_view section, std::string_view key) const;
    const std::string& Text(size_t line) const { return lines_[line].text; }
    void SetText(size_t line, std::string text) { lines_[line].text = std::move(text); }

    // Adds text as a line after the last key of the last section of that name; the section is
    // appended to the file first when there is none. True when the section had to be added.
    bool AddToSection(std::string_view section, std::string text);
    // Takes a line out with its ending, or, for a last line without ending, with the ending of
    // the line before: the exact inverse of an addition.
    void Remove(size_t line);
    // Takes out the header of the last section of that name when the section holds no line.
    void RemoveSectionIfEmpty(std::string_view section);

  private:
    struct Line {
        std::string text;
        std::string end;
    };
    std::string FirstEnding() const;
    void InsertAfter(std::optional<size_t> line, std::string text);
    std::optional<size_t> LastHeader(std::string_view section) const;
    std::vector<Line> lines_;
};

// The first desktop id a "type=a.desktop;b.desktop;" line lists; empty when it lists none.
std::string_view FirstEntry(std::string_view line);

// What making an application the default changed, so that taking it back restores the file.
struct Undo {
    std::optional<std::string> earlier_line;  // the line that named the default, as it stood
    bool created_section = false;
    bool created_file = false;
};

// Makes desktop_id the default for mime. nullopt when it already is and nothing changed.
std::optional<Undo> MakeDefault(ListFile& list, std::string_view mime, std::string_view desktop_id);
// Undoes MakeDefault while desktop_id is still the default (a default the user has chosen since
// stays). True when the list changed.
bool RestoreDefault(ListFile& list, std::string_view mime, std::string_view desktop_id,
                    const Undo& undo);

// The Undo as a small text file that names the type, and back; nullopt for another type or a
// text that is no such file.
std::string FormatUndo(const Undo& undo, std::string_view mime);
std::optional<Undo> ParseUndo(std::string_view text, std::string_view mime);

}  // namespace xl::mimeapps
