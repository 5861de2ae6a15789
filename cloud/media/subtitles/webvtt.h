// Subtitle files to WebVTT, the one form a <video> element's <track> reads.
//
// Input is bounded by the caller: a subtitle file of more than kMaxSubtitleBytes is refused
// before it is read (ToWebVtt refuses one too). At most kMaxSubtitleCues cues are kept. Every
// function runs in time linear in its input (plus sorting the cues), whatever the input holds;
// still, a large file of noise takes about a second, so convert on a worker, never on an HTTP
// event thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace xl::cloud {

// The largest subtitle file taken: text subtitles of a whole film are well under 1 MiB.
constexpr size_t kMaxSubtitleBytes = 8 * 1024 * 1024;
// A file with more cues is cut there: even a whole season in one file has a few thousand.
constexpr size_t kMaxSubtitleCues = 100'000;

// SubRip: cues of "start --> end" ("," or "." before the milliseconds) and the lines after it
// up to a blank line. Index lines may be missing, blank lines doubled, line breaks CR LF, LF or
// CR. A cue whose times do not parse, or end before they start, is dropped. Of the markup only
// <i>, <b> and <u> stay; other tags and {\...} override blocks go. nullopt when no cue is left.
std::optional<std::string> SrtToWebVtt(std::string_view utf8);

// ASS and SSA: the Dialogue lines, with the fields in the order of the [Events] Format line (the
// standard order without one). The Text field, the last, may hold commas; its {...} blocks go
// (and drawings, between {\p1} and {\p0}); \N and \n break the line, \h is a blank. nullopt when
// no cue is left.
std::optional<std::string> AssToWebVtt(std::string_view utf8);

// True for the extensions ToWebVtt reads (srt, ass, ssa, vtt, any letter case), given without
// the dot.
bool IsSubtitleExtension(std::string_view extension);

// A subtitle file in any of the charsets of DecodeSubtitleText, chosen by the extension of
// file_name (.srt, .ass, .ssa, .vtt, any letter case). A .vtt file is given back in UTF-8 when it
// starts with "WEBVTT". nullopt for another extension, a file that is too large or nothing usable.
std::optional<std::string> ToWebVtt(std::string_view bytes, std::string_view file_name);

}  // namespace xl::cloud
