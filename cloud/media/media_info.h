// The play page's JSON about one file: how it plays, its tracks, and where the converted
// stream and the subtitles are.
#pragma once

#include <string>

#include "cloud/media/media_probe.h"

namespace xl::cloud {

// key names the source in /hls/ addresses; audio is the viewer's choice (-1: the default).
std::string InfoJson(const std::string& key, const MediaProbe& probe, int audio);
std::string InfoErrorJson(const std::string& message);
// "/hls/KEY/aSTREAM/" ("an" when no audio).
std::string HlsBase(const std::string& key, int audio_stream);
// What ffprobe's complaint about a file means to a viewer.
std::string ProbeFailureText(const std::string& ffprobe_errors, bool timed_out);

}  // namespace xl::cloud
