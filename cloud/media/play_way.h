// How a file reaches the web engine, cheapest first: as it is, with its video copied into a
// new container (the audio made AAC), or converted whole to H.264 and AAC.
#pragma once

#include <string>

#include "cloud/media/media_probe.h"

namespace xl::cloud {

enum class PlayWay { kDirect, kRemux, kTranscode, kNone };

struct WayChoice {
    PlayWay way = PlayWay::kNone;
    int audio_stream = -1;  // the stream that is heard; -1 for none
    std::string reason;     // why it cannot be played, for the page (kNone only)
    std::string why;        // why it is converted, one line for people (kRemux, kTranscode)
};

// audio: the index into probe.audio the viewer chose, or -1 for the file's default track. A
// track other than the default is never heard directly (the engine plays the default only).
WayChoice ChooseWay(const MediaProbe& probe, int audio);

const char* WayName(PlayWay way);  // "direct", "remux", "transcode", "none"

// Bounds of what is worth converting: beyond them a file is broken or hostile.
constexpr int kMaxPictureSide = 8192;
constexpr double kMaxFrameRate = 240;

}  // namespace xl::cloud
