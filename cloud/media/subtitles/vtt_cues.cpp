/*
 * Supplies the steps by which a subtitle reader builds cues, and writes the finished cues out.
 * Text comes in through Lines, times through ParseClock; characters must pass AppendEscaped before
 * their line is added, since neither AddCueLine nor WriteWebVtt escapes anything.
 */
#include "cloud/media/subtitles/vtt_cues.h"

#include <algorithm>
#include <cstdio>

#include "platform/text_util.h"

namespace xl::cloud::vtt {
namespace {

constexpr long long kMaxHours = 1'000'000;  // saturates, so no time overflows

// The milliseconds of a fraction's digits: "5" is 500, "04" is 40, "1234" is 123.
long long FractionMs(std::string_view digits) {
    long long ms = 0;
    // Always three rounds, with 0 for a missing digit: "04" goes 0, 4, 40.
    for (size_t i = 0; i < 3; ++i) ms = ms * 10 + (i < digits.size() ? digits[i] - '0' : 0);
    return ms;
}

void AppendClock(std::string& out, long long ms) {
    // Hours are not wrapped and may outgrow two digits: 3,723,004 ms is "01:02:03.004",
    // 360,000,000 ms is "100:00:00.000".
    char buf[48];
    const int n = std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", ms / 3'600'000,
                                ms / 60'000 % 60, ms / 1000 % 60, ms % 1000);
    out.append(buf, static_cast<size_t>(n));
}

}  // namespace

bool Lines::Next(std::string_view& line) {
    if (rest_.empty()) return false;
    const size_t end = rest_.find_first_of("\r\n");
    if (end == std::string_view::npos) {
        line = rest_;
        rest_ = {};
        return true;
    }
    line = rest_.substr(0, end);
    // CR LF must go as one break: taken as two, it would yield a blank line after each line, and a
    // blank line closes an SRT cue.
    const bool crlf = rest_[end] == '\r' && end + 1 < rest_.size() && rest_[end + 1] == '\n';
    rest_.remove_prefix(end + (crlf ? 2 : 1));
    return true;
}

std::optional<long long> ParseClock(std::string_view text) {
    text = Trim(text);
    long long fields[3] = {};
    size_t widths[3] = {};
    size_t count = 0;
    size_t pos = 0;
    while (true) {
        size_t used = 0;
        fields[count] = LeadingDigits(text.substr(pos), kMaxHours, &used);
        if (used == 0) return std::nullopt;
        widths[count++] = used;
        pos += used;
        // A colon after the third field is left unread, so "1:02:03:04" fails the check for
        // leftover text below.
        if (count == 3 || pos == text.size() || text[pos] != ':') break;
        ++pos;
    }
    if (count < 2) return std::nullopt;
    // Counted from the end, so "02:03" and "1:02:03" both find their minutes and seconds.
    const long long minutes = fields[count - 2];
    const long long seconds = fields[count - 1];
    if (widths[count - 2] > 2 || widths[count - 1] > 2 || minutes >= 60 || seconds >= 60)
        return std::nullopt;
    long long ms = 0;
    if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
        const size_t end = std::min(text.find_first_not_of("0123456789", pos + 1), text.size());
        if (end == pos + 1) return std::nullopt;
        ms = FractionMs(text.substr(pos + 1, end - pos - 1));
        pos = end;
    }
    if (pos != text.size()) return std::nullopt;
    const long long hours = count == 3 ? fields[0] : 0;
    // "1:02:03,5" gives ((1 * 60 + 2) * 60 + 3) * 1000 + 500 = 3,723,500.
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + ms;
}

void AppendEscaped(std::string& out, char c) {
    switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            // Escaping this too keeps "-->" in dialogue from reading as a timing line.
            out += "&gt;";
            break;
        default:
            out += c;
    }
}

void AddCueLine(std::string& cue_text, std::string_view line) {
    line = Trim(line);
    if (line.empty()) return;
    // The break goes before a line, not after it, so the text never ends in one.
    if (!cue_text.empty()) cue_text += '\n';
    cue_text.append(line);
}

void AddCueLines(std::string& cue_text, std::string_view lines) {
    Lines reader(lines);
    for (std::string_view line; reader.Next(line);) AddCueLine(cue_text, line);
}

std::optional<std::string> WriteWebVtt(std::vector<Cue> cues) {
    if (cues.empty()) return std::nullopt;
    std::stable_sort(cues.begin(), cues.end(),
                     [](const Cue& a, const Cue& b) { return a.start_ms < b.start_ms; });
    std::string out = "WEBVTT\n";
    for (const Cue& cue : cues) {
        // The blank line parts a cue from the header or the cue before it.
        out += '\n';
        AppendClock(out, cue.start_ms);
        out += " --> ";
        AppendClock(out, cue.end_ms);
        out += '\n';
        out += cue.text;
        out += '\n';
    }
    return out;
}

}  // namespace xl::cloud::vtt
