/*
 * Reads ffprobe's JSON report into a MediaProbe and builds the command that produces such a
 * report. ParseProbeJson passes each stream to AddStream, which fills in the tracks and notes when
 * the played ones start and end; SetTiming then works out start, length and clock shift from those
 * notes. It has to come last, since it needs the audio and the video together. Small readers at
 * the top turn missing or odd fields into empty strings and zeros, so a sparse report still gives
 * a usable probe.
 */
#include "cloud/media/media_probe.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace xl::cloud {
namespace {

using Json = nlohmann::json;

// ffprobe writes times and rates as strings, so those go through here and then Number; a field of
// another type reads as empty.
std::string Text(const Json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int Int(const Json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end()) return 0;
    if (it->is_number_integer()) return it->get<int>();
    return 0;
}

// Text that is no number, or one out of range, makes stod throw; it counts as 0, which the callers
// treat as not known.
double Number(const std::string& text) {
    try {
        return text.empty() ? 0 : std::stod(text);
    } catch (const std::exception&) {
        return 0;
    }
}

// "30000/1001" frames a second.
double Rate(const std::string& text) {
    const auto slash = text.find('/');
    if (slash == std::string::npos) return Number(text);
    const double den = Number(text.substr(slash + 1));
    // "30000/1001" gives about 29.97. ffprobe's "0/0" for an unknown rate gives 0 rather than a
    // division by zero.
    return den > 0 ? Number(text.substr(0, slash)) / den : 0;
}

bool Flag(const Json& stream, const char* key) {
    const auto d = stream.find("disposition");
    return d != stream.end() && d->is_object() && Int(*d, key) == 1;
}

std::string Tag(const Json& stream, const char* key) {
    const auto tags = stream.find("tags");
    return tags != stream.end() && tags->is_object() ? Text(*tags, key) : std::string();
}

// Codecs in neither this list nor the next keep both flags false: the track stays in the probe,
// but the page does not offer it.
bool IsTextSubtitle(const std::string& codec) {
    return codec == "subrip" || codec == "ass" || codec == "ssa" || codec == "mov_text" ||
           codec == "webvtt" || codec == "text" || codec == "srt";
}

bool IsBitmapSubtitle(const std::string& codec) {
    return codec == "hdmv_pgs_subtitle" || codec == "dvd_subtitle" || codec == "dvb_subtitle";
}

// No recording runs longer than this: a stream that starts further from the others keeps
// another clock, not a late start.
constexpr double kForeignClock = 24 * 3600;

// Start and end of a stream on the source's clock, as far as ffprobe tells them.
struct Span {
    std::optional<double> start, end;
};

// Missing must differ from 0 here, because 0 is a common and valid start time.
std::optional<double> Seconds(const Json& j, const char* key) {
    const std::string text = Text(j, key);
    if (text.empty() || text == "N/A") return std::nullopt;
    return Number(text);
}

Span StreamSpan(const Json& s) {
    Span span{Seconds(s, "start_time"), std::nullopt};
    // ffprobe gives a length, not an end, so the end is known only when the start is too.
    if (const auto length = Seconds(s, "duration"); span.start && length)
        span.end = *span.start + *length;
    return span;
}

struct Timing {
    Span video;
    std::vector<Span> audio;
};

// Audio and subtitles are each capped at kMaxTracks. Subtitles leave no span in timing, so one
// that runs past the film does not lengthen it.
void AddStream(const Json& s, MediaProbe& probe, Timing& timing) {
    const std::string type = Text(s, "codec_type");
    const int index = Int(s, "index");
    // The first real video stream wins and later ones are ignored. Cover art is a video stream
    // marked attached_pic, and would otherwise make a music file look like a film.
    if (type == "video" && probe.video_stream < 0 && !Flag(s, "attached_pic")) {
        probe.video_stream = index;
        probe.video_codec = Text(s, "codec_name");
        probe.pix_fmt = Text(s, "pix_fmt");
        probe.width = Int(s, "width");
        probe.height = Int(s, "height");
        probe.fps = Rate(Text(s, "avg_frame_rate"));
        // The average can be unknown, as "0/0"; the nominal rate then stands in.
        if (probe.fps <= 0) probe.fps = Rate(Text(s, "r_frame_rate"));
        probe.field_order = Text(s, "field_order");
        if (probe.field_order == "unknown") probe.field_order.clear();
        timing.video = StreamSpan(s);
    } else if (type == "audio" && probe.audio.size() < kMaxTracks) {
        probe.audio.push_back({index, Text(s, "codec_name"), Int(s, "channels"), Tag(s, "language"),
                               Tag(s, "title"), Flag(s, "default")});
        timing.audio.push_back(StreamSpan(s));
    } else if (type == "subtitle" && probe.subtitles.size() < kMaxTracks) {
        const std::string codec = Text(s, "codec_name");
        probe.subtitles.push_back({index, codec, Tag(s, "language"), Tag(s, "title"),
                                   IsTextSubtitle(codec), IsBitmapSubtitle(codec),
                                   codec == "ass" || codec == "ssa", Flag(s, "forced")});
    }
}

// The start, the video's shift and the length from the streams that are played; the format's
// figures where the streams tell nothing.
void SetTiming(const Json& format, const Timing& timing, MediaProbe& probe) {
    probe.file_start = Seconds(format, "start_time").value_or(0);
    std::optional<double> start, end;
    // One played stream without a known end makes the latest end unreliable, so the format's
    // duration is kept instead.
    bool every_end = true;
    const auto take = [&](const Span& span, double shift) {
        if (span.start && (!start || *span.start - shift < *start)) start = *span.start - shift;
        if (!span.end) every_end = false;
        if (span.end && (!end || *span.end - shift > *end)) end = *span.end - shift;
    };
    // Audio goes first: the video's shift is measured against the earliest audio start. A file
    // without audio therefore gets no shift.
    for (const auto& a : timing.audio) take(a, 0);
    if (probe.video_stream >= 0) {
        // Say audio runs from 1 to 101 s and video from 3600001 to 3600100.5 s. The gap is over 24
        // hours, so video_shift becomes 3600000, the video counts as 1 to 100.5 s, and the
        // duration is 101 - 1 = 100 s. A video that starts 5 s after the audio keeps its late
        // start and shift 0.
        if (start && timing.video.start && std::abs(*timing.video.start - *start) > kForeignClock)
            probe.video_shift = *timing.video.start - *start;
        take(timing.video, probe.video_shift);
    }
    probe.start_time = start.value_or(probe.file_start);
    if (every_end && end && start && *end > *start)
        probe.duration = *end - *start;
    else if (probe.video_shift != 0)
        probe.duration = 0;  // the format's length spans both clocks
}

}  // namespace

std::optional<MediaProbe> ParseProbeJson(std::string_view json) {
    // With exceptions off, broken or cut JSON gives a discarded value, which is no object and so
    // ends at the next check.
    const Json doc = Json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) return std::nullopt;
    const auto format = doc.find("format");
    if (format == doc.end() || !format->is_object()) return std::nullopt;
    MediaProbe probe;
    probe.container = Text(*format, "format_name");
    // A first value from the format; SetTiming replaces it when the streams tell more.
    probe.duration = Number(Text(*format, "duration"));
    const auto streams = doc.find("streams");
    Timing timing;
    if (streams != doc.end() && streams->is_array())
        for (const auto& s : *streams)
            if (s.is_object()) AddStream(s, probe, timing);
    if (probe.video_stream < 0) {
        probe.video_codec.clear();
    }
    SetTiming(*format, timing, probe);
    return probe;
}

// Errors alone go to stderr, which the engine saves and hands to ProbeFailureText, while the JSON
// goes to stdout. ffprobe takes analyzeduration and rw_timeout in microseconds: 20 s and 30 s.
std::vector<std::string> ProbeArgs(const std::string& input) {
    // 20 MB and 20 s of media are enough for every container people use; a file that needs
    // more is not worth the wait.
    return {
        "ffprobe",          "-hide_banner",  "-v",          "error",    "-probesize", "20000000",
        "-analyzeduration", "20000000",      "-rw_timeout", "30000000", "-of",        "json",
        "-show_format",     "-show_streams", "-i",          input};
}

}  // namespace xl::cloud
