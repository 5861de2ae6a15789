// SubRip to WebVTT (declared in webvtt.h).
#include <string>
#include <vector>

#include "cloud/media/subtitles/vtt_cues.h"
#include "cloud/media/subtitles/webvtt.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

constexpr std::string_view kArrow = "-->";

// "start --> end", perhaps with a position after end, into cue; false when the times are no
// times or end comes before start.
bool ParseTiming(std::string_view line, vtt::Cue& cue) {
    const size_t arrow = line.find(kArrow);
    std::string_view end = Trim(line.substr(arrow + kArrow.size()));
    end = end.substr(0, end.find_first_of(" \t"));
    const auto start_ms = vtt::ParseClock(line.substr(0, arrow));
    const auto end_ms = vtt::ParseClock(end);
    if (!start_ms || !end_ms || *end_ms < *start_ms) return false;
    cue.start_ms = *start_ms;
    cue.end_ms = *end_ms;
    return true;
}

// The WebVTT form of a tag WebVTT shares with SubRip (<i>, <b>, <u> and their ends), or empty.
std::string_view KeptTag(std::string_view inside) {
    static constexpr std::string_view kKept[] = {"<i>", "<b>", "<u>", "</i>", "</b>", "</u>"};
    for (const std::string_view tag : kKept)
        if (EqualsNoCase(Trim(inside), tag.substr(1, tag.size() - 2))) return tag;
    return {};
}

// What follows "<" is a tag when it starts with a letter, after an optional "/".
bool LooksLikeTag(std::string_view inside) {
    if (inside.starts_with('/')) inside.remove_prefix(1);
    return !inside.empty() && LowerAscii(inside[0]) >= 'a' && LowerAscii(inside[0]) <= 'z';
}

// One line of cue text, escaped, with the kept tags and without the rest of the markup.
std::string CleanLine(std::string_view line) {
    std::string out;
    bool braces_closed = true;  // false once no "}" is left: the rest cannot close a block
    for (size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (c == '<') {
            // Scanning stops at the next "<", so no byte is scanned for two tags.
            const size_t close = line.find_first_of("<>", i + 1);
            if (close != std::string_view::npos && line[close] == '>') {
                const std::string_view inside = line.substr(i + 1, close - i - 1);
                if (LooksLikeTag(inside)) {
                    out += KeptTag(inside);
                    i = close + 1;
                    continue;
                }
            }
        } else if (c == '{' && braces_closed && line.substr(i + 1).starts_with('\\')) {
            const size_t close = line.find('}', i + 2);
            if (close != std::string_view::npos) {
                i = close + 1;  // an ASS override such as {\an8}
                continue;
            }
            braces_closed = false;
        }
        vtt::AppendEscaped(out, c);
        ++i;
    }
    return out;
}

bool IsIndex(std::string_view line) {
    line = Trim(line);
    return !line.empty() && line.find_first_not_of("0123456789") == std::string_view::npos;
}

// Collects the cues: a timing line opens one, a blank line or the next timing line closes it.
class SrtCues {
  public:
    void Take(std::string_view line) {
        const std::string_view t = Trim(line);
        if (t.find(kArrow) != std::string_view::npos) {
            // Without a blank line before it, the index of this cue ended the last one's text.
            if (!text_.empty() && IsIndex(text_.back())) text_.pop_back();
            Close();
            open_ = ParseTiming(t, cue_);  // a bad one drops the cue: its lines are skipped
        } else if (t.empty()) {
            Close();
        } else if (open_) {
            text_.push_back(t);
        }
    }

    void Close() {
        if (open_ && cues_.size() < kMaxSubtitleCues) {
            cue_.text.clear();
            for (const std::string_view line : text_) vtt::AddCueLine(cue_.text, CleanLine(line));
            if (!cue_.text.empty()) cues_.push_back(cue_);
        }
        open_ = false;
        text_.clear();
    }

    bool Full() const { return cues_.size() >= kMaxSubtitleCues; }
    std::vector<vtt::Cue>& cues() { return cues_; }

  private:
    std::vector<vtt::Cue> cues_;
    vtt::Cue cue_;
    bool open_ = false;
    std::vector<std::string_view> text_;
};

}  // namespace

std::optional<std::string> SrtToWebVtt(std::string_view utf8) {
    SrtCues cues;
    vtt::Lines lines(utf8);
    for (std::string_view line; !cues.Full() && lines.Next(line);) cues.Take(line);
    cues.Close();
    return vtt::WriteWebVtt(std::move(cues.cues()));
}

}  // namespace xl::cloud
