// How a file reaches the web engine, cheapest first: as it is, with its video copied into a
// new container (the audio made AAC), or converted whole to H.264 and AAC.
#pragma once

#include <string>
#include <vector>

#include "cloud/media/media_probe.h"

namespace xl::cloud {

enum class PlayWay { kDirect, kRemux, kTranscode, kNone };

// What keeps a file from playing as it is.
enum class WayReason {
    kContainer,      // the engine does not open the container
    kVideoCodec,     // nor decode the video
    kAudioCodec,     // nor the audio
    kAudioNotFirst,  // the track to hear is not the first, the only one the engine plays
    kInterlaced,     // the engine shows both fields combed together
    kBurnSubtitle,   // a subtitle drawn into the picture
};

struct WayChoice {
    PlayWay way = PlayWay::kNone;
    int audio_stream = -1;           // the stream that is heard; -1 for none
    std::string reason;              // why it cannot be played, for the page (kNone only)
    std::vector<WayReason> reasons;  // why it is converted (kRemux and kTranscode)
    std::string why;                 // the same in one line for the viewer; empty when direct
    bool deinterlace = false;        // a transcode deinterlaces the picture
};

// audio: the index into probe.audio the viewer chose, or -1 for the file's default track.
// burn_subtitle: a subtitle stream to draw into the picture, or -1.
WayChoice ChooseWay(const MediaProbe& probe, int audio, int burn_subtitle = -1);

const char* WayName(PlayWay way);  // "direct", "remux", "transcode", "none"

// The probe says the picture is interlaced.
bool Interlaced(const MediaProbe& probe);
// It does not say, and the codec and size are those of broadcast and DVD video, which often
// is: a transcode then deinterlaces the frames the decoder marks interlaced, and only those,
// which costs nothing on progressive ones and needs no extra pass over the file.
bool MayBeInterlaced(const MediaProbe& probe);

// Bounds of what is worth converting: beyond them a file is broken or hostile.
constexpr int kMaxPictureSide = 8192;
constexpr double kMaxFrameRate = 240;

}  // namespace xl::cloud
