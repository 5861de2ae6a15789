// The ffmpeg command that makes HLS segments of one variant of a file from any segment on, and
// the plan it follows: which streams, copied or converted, and what the picture needs.
#pragma once

#include <string>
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
    int burn_subtitle = -1;  // drawn into the picture (transcode only)
    bool deinterlace = false;
    int first_segment = 0;
    std::string out_dir;  // the run's segments, ffmpeg's own playlist and its progress report
};

// The plan for a variant of a probed file, input, first_segment and out_dir left empty.
ConversionPlan PlanConversion(const MediaProbe& probe, const Variant& variant);

// Segments are MPEG-TS with H.264 and AAC stereo. Timestamps stay the source's (-copyts), so a
// conversion restarted at a seek lines up with what the player already has; transcoded video
// gets a key frame at every segment boundary, so segment n starts at n times its length.
// Segment n is written as "n.ts.tmp" and renamed to "n.ts" once complete.
std::vector<std::string> ConversionArgs(const ConversionPlan& plan);

// ffmpeg's playlist in out_dir lists the segments it has finished.
std::string FfmpegPlaylistName();
std::string ProgressName();

}  // namespace xl::cloud
