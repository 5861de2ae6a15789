// The ffmpeg command that makes HLS segments of one variant of a file from any segment on, and
// the plan it follows: which streams, copied or converted, and what the picture needs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cloud/media/media_probe.h"
#include "cloud/media/play_way.h"
#include "cloud/media/variant.h"

namespace xl::cloud {

struct ConversionPlan {
    std::string input;  // "file:PATH" of a complete local file, or an address of the service
    PlayWay way = PlayWay::kTranscode;
    int video_stream = -1;
    int audio_stream = -1;
    int burn_subtitle = -1;    // drawn into the picture (transcode only)
    int burn_position = -1;    // that stream's place among the file's subtitle streams
    bool burn_bitmap = false;  // a picture laid over the video, else text drawn by libass
    bool deinterlace = false;
    // Seconds from where ffmpeg counts (the file's earliest stream) to segment 0, and what the
    // video's own clock runs ahead (MediaProbe::video_shift).
    double start_offset = 0;
    double video_shift = 0;
    // With a shift: the video's first timestamp and the file's earliest, as ffprobe read them,
    // and the container, whose reader decides how ffmpeg reads them.
    double video_start = 0;
    double file_start = 0;
    std::string container;
    int first_segment = 0;
    std::string out_dir;  // the run's segments, ffmpeg's own playlist and its progress report
};

// The plan for a variant of a probed file, input, first_segment and out_dir left empty.
ConversionPlan PlanConversion(const MediaProbe& probe, const Variant& variant);

// Segments are MPEG-TS with H.264 and AAC stereo. Timestamps count from the file's start
// (-copyts -start_at_zero), whichever segment a run starts at, so runs line up with each other
// and with what the player already has; transcoded video gets a key frame at every segment
// boundary, so segment n starts n times its length after segment 0.
// Segment n is written as "n.ts.tmp" and renamed to "n.ts" once complete.
std::vector<std::string> ConversionArgs(const ConversionPlan& plan);

// value as one option value inside a filter graph: quoted for the filter's options, then
// escaped for the graph, so no character of it can end the value, the filter or the graph.
std::string FilterGraphValue(std::string_view value);

// ffmpeg's playlist in out_dir lists the segments it has finished.
std::string FfmpegPlaylistName();
std::string ProgressName();

}  // namespace xl::cloud
