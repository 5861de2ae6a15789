// What a media file holds, as ffprobe reports it: container, duration, the video stream and
// every audio and subtitle track.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xl::cloud {

struct AudioTrack {
    int stream = -1;  // the stream's index in the file
    std::string codec;
    int channels = 0;
    std::string language;
    std::string title;
    bool is_default = false;
};

struct SubtitleTrack {
    int stream = -1;
    std::string codec;
    std::string language;
    std::string title;
    bool text = false;    // text the page can show; bitmaps (PGS, VobSub) are not
    bool bitmap = false;  // PGS, VobSub, DVB: shown only drawn into the picture
    bool styled = false;  // ASS/SSA: its own fonts and placing survive only drawn in
    bool forced = false;  // shown in the audio's language without being chosen
};

struct MediaProbe {
    std::string container;  // ffprobe's format_name: "matroska,webm", "avi", ...
    double duration = 0;    // seconds; 0 when unknown
    int video_stream = -1;  // -1: no video (cover art does not count)
    std::string video_codec;
    std::string pix_fmt;
    int width = 0;
    int height = 0;
    double fps = 0;
    std::string field_order;  // "progressive", "tt", "bb", "tb", "bt"; empty when not told
    // Where the media start on the source's clock (segment 0 begins here), and where ffmpeg
    // counts from (the earliest stream of all, ffprobe's format start_time).
    double start_time = 0;
    double file_start = 0;
    // Seconds the video's timestamps run ahead of the rest's: GStreamer's encoders start their
    // clock at 1000 hours and its ASF muxer writes that into the file.
    double video_shift = 0;
    std::vector<AudioTrack> audio;
    std::vector<SubtitleTrack> subtitles;
};

// Tracks kept of a file that has more; a page lists no more than anyone can choose from.
constexpr size_t kMaxTracks = 64;

// The output of `ffprobe -of json -show_format -show_streams`; nothing when it is no such
// report. The duration is what a player sees: from the first stream's start to the last one's
// end, the video's foreign clock taken out.
[[nodiscard]] std::optional<MediaProbe> ParseProbeJson(std::string_view json);

// The arguments that make ffprobe write that report for input, bounded in bytes and time.
std::vector<std::string> ProbeArgs(const std::string& input);

}  // namespace xl::cloud
