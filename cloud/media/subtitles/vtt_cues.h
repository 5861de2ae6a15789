// What the SRT and ASS readers share: cue times, lines, cue text and the WebVTT they write.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xl::cloud::vtt {

struct Cue {
    long long start_ms = 0;
    long long end_ms = 0;
    std::string text;  // WebVTT cue text: escaped, lines joined by '\n', none of them blank
};

// The lines of text, broken at CR LF, LF or a lone CR, without their breaks.
class Lines {
  public:
    explicit Lines(std::string_view text) : rest_(text) {}
    // The next line, or false at the end.
    [[nodiscard]] bool Next(std::string_view& line);

  private:
    std::string_view rest_;
};

// "H:MM:SS.fff" (hours optional and of any length, "," or "." before a fraction of one to three
// digits, more digits ignored) to milliseconds; nullopt when it is no such time.
std::optional<long long> ParseClock(std::string_view text);

// Appends c, or its escape when it is & < or >, to a WebVTT cue's text.
void AppendEscaped(std::string& out, char c);

// Adds one line of cue text, trimmed; a blank one is left out, since a blank line ends a cue.
void AddCueLine(std::string& cue_text, std::string_view line);

// Adds every line of several, as AddCueLine does.
void AddCueLines(std::string& cue_text, std::string_view lines);

// The WebVTT file of the cues in order of start time (a stable sort keeps the order of cues
// that start together); nullopt when there are none.
std::optional<std::string> WriteWebVtt(std::vector<Cue> cues);

}  // namespace xl::cloud::vtt
