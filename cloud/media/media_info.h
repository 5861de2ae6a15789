// The play page's JSON about one file: how it plays, its tracks, and where the converted
// stream and the subtitles are.
#pragma once

#include <string>

#include "cloud/media/media_probe.h"
#include "cloud/media/variant.h"
#include "cloud/source/media_source.h"

namespace xl::cloud {

// root is where the source's converted streams live (HlsRoot); audio is the viewer's choice
// (-1: the default).
std::string InfoJson(const std::string& root, const MediaProbe& probe, int audio);
std::string InfoErrorJson(const std::string& message);
// "/hls/KEY" for a source; "/hls/HASH/KEY" when it is a torrent's file, so that a front routing
// by info hash sends its conversion to the node that holds the torrent.
std::string HlsRoot(const MediaSource& source);
// "ROOT/VARIANT/": where a variant's playlist and segments are.
std::string HlsBase(const std::string& root, const Variant& variant);
// What ffprobe's complaint about a file means to a viewer.
std::string ProbeFailureText(const std::string& ffprobe_errors, bool timed_out);

}  // namespace xl::cloud
