// ASS and SSA to WebVTT (declared in webvtt.h).
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cloud/media/subtitles/vtt_cues.h"
#include "cloud/media/subtitles/webvtt.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

// Where the times stand among a Dialogue line's fields; Text is always the last field. The
// default is the standard order of both ASS (Layer, ...) and SSA (Marked, ...): Start second,
// End third, ten fields.
struct EventFormat {
    size_t fields = 10;
    size_t start = 1;
    size_t end = 2;
};

// The field names of a Format line; nullopt without Start and End, or with Text not last.
std::optional<EventFormat> ParseFormat(std::string_view names) {
    constexpr size_t kNone = static_cast<size_t>(-1);
    EventFormat f{0, kNone, kNone};
    size_t text = kNone;
    for (size_t from = 0; from <= names.size(); ++f.fields) {
        const size_t comma = std::min(names.find(',', from), names.size());
        const std::string_view name = Trim(names.substr(from, comma - from));
        if (EqualsNoCase(name, "Start")) f.start = f.fields;
        if (EqualsNoCase(name, "End")) f.end = f.fields;
        if (EqualsNoCase(name, "Text")) text = f.fields;
        from = comma + 1;
    }
    if (f.start == kNone || f.end == kNone || text + 1 != f.fields) return std::nullopt;
    return f;
}

// The drawing state after an override block: \p1 and up start a drawing, \p0 ends it.
bool DrawingAfter(std::string_view block, bool drawing) {
    for (size_t at = block.find("\\p"); at != std::string_view::npos;
         at = block.find("\\p", at + 2)) {
        if (at + 2 < block.size() && IsDigit(block[at + 2])) drawing = block[at + 2] != '0';
    }
    return drawing;
}

// The Text field as WebVTT cue text.
std::string CleanText(std::string_view text) {
    std::string lines;  // escaped, '\n' where the text breaks
    bool drawing = false;
    bool braces_closed = true;  // false once no "}" is left: the rest cannot close a block
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '{' && braces_closed) {
            const size_t close = text.find('}', i + 1);
            if (close != std::string_view::npos) {
                drawing = DrawingAfter(text.substr(i + 1, close - i - 1), drawing);
                i = close + 1;
                continue;
            }
            braces_closed = false;
        }
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '\\' && (next == 'N' || next == 'n' || next == 'h')) {
            if (!drawing) lines += next == 'h' ? ' ' : '\n';
            i += 2;
            continue;
        }
        if (!drawing) vtt::AppendEscaped(lines, c);
        ++i;
    }
    std::string cue;
    vtt::AddCueLines(cue, lines);
    return cue;
}

// The fields after "Dialogue:" into cue; false when they are too few, the times no times, or
// nothing is left to show.
bool ParseDialogue(std::string_view fields, const EventFormat& format, vtt::Cue& cue) {
    std::string_view start;
    std::string_view end;
    size_t from = 0;
    for (size_t k = 0; k + 1 < format.fields; ++k) {
        const size_t comma = fields.find(',', from);
        if (comma == std::string_view::npos) return false;
        if (k == format.start) start = fields.substr(from, comma - from);
        if (k == format.end) end = fields.substr(from, comma - from);
        from = comma + 1;
    }
    const auto start_ms = vtt::ParseClock(start);
    const auto end_ms = vtt::ParseClock(end);
    if (!start_ms || !end_ms || *end_ms < *start_ms) return false;
    cue.start_ms = *start_ms;
    cue.end_ms = *end_ms;
    cue.text = CleanText(fields.substr(from));
    return !cue.text.empty();
}

}  // namespace

std::optional<std::string> AssToWebVtt(std::string_view utf8) {
    std::vector<vtt::Cue> cues;
    EventFormat format;
    bool in_events = false;
    vtt::Lines lines(utf8);
    vtt::Cue cue;
    for (std::string_view line; cues.size() < kMaxSubtitleCues && lines.Next(line);) {
        const std::string_view t = Trim(line);
        if (t.starts_with('[')) {
            in_events = EqualsNoCase(t, "[Events]");
        } else if (in_events && StartsWithNoCase(t, "Format:")) {
            // The styles have a Format line of their own; only that of the events counts.
            if (const auto f = ParseFormat(t.substr(7))) format = *f;
        } else if (StartsWithNoCase(t, "Dialogue:") && ParseDialogue(t.substr(9), format, cue)) {
            cues.push_back(std::move(cue));
        }
    }
    return vtt::WriteWebVtt(std::move(cues));
}

}  // namespace xl::cloud
