// The play page's JSON about one file: how it plays, its tracks, and where the converted
// stream and the subtitles are.
#pragma once

#include <string>

#include "cloud/media/media_probe.h"

namespace xl::cloud {

// root is where the source's converted streams live (HlsRoot); audio is the viewer's choice
// (-1: the default).
std::string InfoJson(const std::string& root, const MediaProbe& probe, int audio);
std::string InfoErrorJson(const std::string& message);
// "/hls/KEY" for the source with that key; "/hls/HASH/KEY" when the source is a torrent's file,
// so that a front routing by info hash sends its conversion to the node that holds the torrent.
std::string HlsRoot(const std::string& src, const std::string& key);
// "ROOT/aSTREAM/" ("an" when no audio).
std::string HlsBase(const std::string& root, int audio_stream);
// What ffprobe's complaint about a file means to a viewer.
std::string ProbeFailureText(const std::string& ffprobe_errors, bool timed_out);

}  // namespace xl::cloud
