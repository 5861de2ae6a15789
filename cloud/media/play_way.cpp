#include "cloud/media/play_way.h"

#include "cloud/media/engine_formats.h"
#include "cloud/media/hls_plan.h"

namespace xl::cloud {
namespace {

int DefaultAudio(const MediaProbe& probe) {
    for (size_t i = 0; i < probe.audio.size(); ++i)
        if (probe.audio[i].is_default) return static_cast<int>(i);
    return probe.audio.empty() ? -1 : 0;
}

WayChoice None(std::string reason) {
    WayChoice c;
    c.reason = std::move(reason);
    return c;
}

}  // namespace

WayChoice ChooseWay(const MediaProbe& probe, int audio) {
    const bool video = probe.video_stream >= 0;
    if (!video && probe.audio.empty()) return None("这个文件不是视频，也没有声音，无法播放。");
    if (video && (probe.width <= 0 || probe.height <= 0 || probe.width > kMaxPictureSide ||
                  probe.height > kMaxPictureSide || probe.fps > kMaxFrameRate))
        return None("这个视频的画面尺寸或帧率不合常理，文件可能已损坏，无法播放。");
    if (audio < 0 || audio >= static_cast<int>(probe.audio.size())) audio = DefaultAudio(probe);
    WayChoice c;
    c.audio_stream = audio < 0 ? -1 : probe.audio[audio].stream;
    const bool default_audio = audio == DefaultAudio(probe);
    const bool audio_plays = audio < 0 || EngineDecodesAudio(probe.audio[audio].codec);
    const bool video_plays = !video || EngineDecodesVideo(probe.video_codec, probe.pix_fmt);
    if (EngineOpensContainer(probe.container) && video_plays && audio_plays && default_audio) {
        c.way = PlayWay::kDirect;
        return c;
    }
    // Conversions need the length to lay out the playlist the player seeks in.
    if (probe.duration <= 0) return None("无法确定这个文件的时长，文件可能不完整，无法转换播放。");
    if (!PlausibleDuration(probe.duration))
        return None("这个文件声称的时长超过一天，文件已损坏或不是正常的视频，无法转换播放。");
    const bool h264 = video && probe.video_codec == "h264" &&
                      EngineDecodesVideo(probe.video_codec, probe.pix_fmt);
    c.way = h264 || !video ? PlayWay::kRemux : PlayWay::kTranscode;
    return c;
}

const char* WayName(PlayWay way) {
    switch (way) {
        case PlayWay::kDirect:
            return "direct";
        case PlayWay::kRemux:
            return "remux";
        case PlayWay::kTranscode:
            return "transcode";
        case PlayWay::kNone:
            break;
    }
    return "none";
}

}  // namespace xl::cloud
