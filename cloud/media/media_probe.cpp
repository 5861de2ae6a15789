/*
 * Reads ffprobe's JSON report into a MediaProbe and builds the command line that produces it.
 * ParseProbeJson checks the outer shape and hands each stream object to AddStream, which sorts it
 * into video, audio or subtitles. The small readers above them turn missing or wrongly typed
 * fields into empty text or zero, so one odd field does not cost the whole report.
 */
#include "cloud/media/media_probe.h"

#include <nlohmann/json.hpp>

namespace xl::cloud {
namespace {

using Json = nlohmann::json;

std::string Text(const Json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Numbers written as strings or with a fraction also give 0; fields that ffprobe quotes, such as
// duration, go through Text and Number instead.
int Int(const Json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end()) return 0;
    if (it->is_number_integer()) return it->get<int>();
    return 0;
}

// std::stod throws on text like "N/A" and on values out of range; both become 0, which callers
// take as unknown.
double Number(const std::string& text) {
    try {
        return text.empty() ? 0 : std::stod(text);
    } catch (const std::exception&) {
        return 0;
    }
}

// "30000/1001" frames a second.
double Rate(const std::string& text) {
    // "30000/1001" gives about 29.97, "25" is read as a plain number, and "0/0" gives 0 because
    // the denominator must be positive.
    const auto slash = text.find('/');
    if (slash == std::string::npos) return Number(text);
    const double den = Number(text.substr(slash + 1));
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

// A codec not listed counts as a bitmap, and InfoJson then leaves the track out.
bool IsTextSubtitle(const std::string& codec) {
    return codec == "subrip" || codec == "ass" || codec == "ssa" || codec == "mov_text" ||
           codec == "webvtt" || codec == "text" || codec == "srt";
}

void AddStream(const Json& s, MediaProbe& probe) {
    const std::string type = Text(s, "codec_type");
    const int index = Int(s, "index");
    // The first video stream that is not an attached picture wins. Cover art and later video
    // streams match no branch below and are dropped.
    if (type == "video" && probe.video_stream < 0 && !Flag(s, "attached_pic")) {
        probe.video_stream = index;
        probe.video_codec = Text(s, "codec_name");
        probe.pix_fmt = Text(s, "pix_fmt");
        probe.width = Int(s, "width");
        probe.height = Int(s, "height");
        probe.fps = Rate(Text(s, "avg_frame_rate"));
        // An average rate of "0/0" comes out as 0, so the stream's r_frame_rate stands in.
        if (probe.fps <= 0) probe.fps = Rate(Text(s, "r_frame_rate"));
    } else if (type == "audio" && probe.audio.size() < kMaxTracks) {
        // Tracks stay in file order, and a viewer's audio choice is a position in this list, so
        // reordering it would change what a choice means.
        probe.audio.push_back({index, Text(s, "codec_name"), Int(s, "channels"), Tag(s, "language"),
                               Tag(s, "title"), Flag(s, "default")});
    } else if (type == "subtitle" && probe.subtitles.size() < kMaxTracks) {
        const std::string codec = Text(s, "codec_name");
        probe.subtitles.push_back(
            {index, codec, Tag(s, "language"), Tag(s, "title"), IsTextSubtitle(codec)});
    }
}

}  // namespace

std::optional<MediaProbe> ParseProbeJson(std::string_view json) {
    // With exceptions off, broken JSON gives a discarded value, which is not an object and so ends
    // at the next check.
    const Json doc = Json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) return std::nullopt;
    const auto format = doc.find("format");
    if (format == doc.end() || !format->is_object()) return std::nullopt;
    MediaProbe probe;
    probe.container = Text(*format, "format_name");
    probe.duration = Number(Text(*format, "duration"));
    // A report without streams still yields a probe, with no video and no tracks, which ChooseWay
    // then refuses with a reason.
    const auto streams = doc.find("streams");
    if (streams != doc.end() && streams->is_array())
        for (const auto& s : *streams)
            if (s.is_object()) AddStream(s, probe);
    if (probe.video_stream < 0) {
        probe.video_codec.clear();
    }
    return probe;
}

// Both -analyzeduration and -rw_timeout count microseconds, so a stalled read or write gives up
// after 30 s. With "-v error" ffprobe prints only its complaints beside the report, and
// ProbeFailureText searches such text.
std::vector<std::string> ProbeArgs(const std::string& input) {
    // 20 MB and 20 s of media are enough for every container people use; a file that needs
    // more is not worth the wait.
    return {
        "ffprobe",          "-hide_banner",  "-v",          "error",    "-probesize", "20000000",
        "-analyzeduration", "20000000",      "-rw_timeout", "30000000", "-of",        "json",
        "-show_format",     "-show_streams", "-i",          input};
}

}  // namespace xl::cloud
