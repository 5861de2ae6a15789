// The HLS form of a converted file: a VOD playlist of fixed-length segments over the whole
// duration, so the player can seek anywhere, and the ffmpeg command that makes segments from
// any of them on.
#pragma once

#include <string>
#include <vector>

#include "cloud/media/play_way.h"

namespace xl::cloud {

// Short, so the first picture and a seek cost the conversion of two seconds only.
constexpr double kSegmentSeconds = 2;

int SegmentCount(double duration);

// The playlist; segment n is "<n>.ts".
std::string VodPlaylist(double duration);

struct ConversionPlan {
    std::string input;  // an address of this service's own media answers
    PlayWay way = PlayWay::kTranscode;
    int video_stream = -1;
    int audio_stream = -1;
    int first_segment = 0;
    std::string out_dir;  // segments, ffmpeg's own playlist and its progress report
};

// Segments are MPEG-TS with H.264 and AAC stereo. Timestamps stay the source's (-copyts), so a
// conversion restarted at a seek lines up with what the player already has; transcoded video
// gets a key frame at every segment boundary, so segment n starts at n times its length.
std::vector<std::string> ConversionArgs(const ConversionPlan& plan);

// ffmpeg's playlist in out_dir lists the segments it has finished.
std::string FfmpegPlaylistName();
std::string ProgressName();

}  // namespace xl::cloud
