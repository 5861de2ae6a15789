/*
 * Decides how a probed file can be played in the browser and words that decision for the viewer.
 * ChooseWay first turns away what cannot be played, then settles the audio track and collects the
 * reasons against direct play. An empty list means direct play; otherwise the video codec,
 * interlacing and a burned subtitle decide between copying and transcoding, and WhyLine turns the
 * same list into one line. Nothing is kept between calls.
 */
#include "cloud/media/play_way.h"

#include "cloud/media/engine_formats.h"
#include "cloud/media/hls_plan.h"
#include "platform/text_util.h"

namespace xl::cloud {
namespace {

// The result is an index into probe.audio, not a stream number: the first track flagged default,
// else track 0, or -1 without audio.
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

// The pointer leads into probe.subtitles, so it is good only while probe lives unchanged.
const SubtitleTrack* Subtitle(const MediaProbe& probe, int stream) {
    for (const auto& s : probe.subtitles)
        if (s.stream == stream && stream >= 0) return &s;
    return nullptr;
}

// "matroska,webm" -> "MATROSKA": the demuxer's first name is what people call the format.
std::string ContainerName(const std::string& format_name) {
    return ToUpperAscii(format_name.substr(0, format_name.find(',')));
}

// The audio reasons index probe.audio directly, so audio must be a valid index for them; ChooseWay
// adds them only when it is.
std::string ReasonText(WayReason r, const MediaProbe& probe, int audio, const SubtitleTrack* burn) {
    switch (r) {
        case WayReason::kContainer:
            return "容器 " + ContainerName(probe.container) + " 本浏览器不能打开";
        case WayReason::kVideoCodec: {
            std::string codec = ToUpperAscii(probe.video_codec);
            if (EngineDecodesVideo(probe.video_codec, "")) codec += "（" + probe.pix_fmt + "）";
            return "视频 " + codec + " 本浏览器不能解码";
        }
        case WayReason::kAudioCodec:
            return "声音 " + ToUpperAscii(probe.audio[audio].codec) + " 本浏览器不能解码";
        case WayReason::kAudioNotFirst:
            return probe.audio[audio].is_default ? "默认音轨不是第一条，浏览器只放第一条"
                                                 : "所选音轨不是第一条，浏览器只放第一条";
        case WayReason::kInterlaced:
            return "画面是隔行扫描，要去隔行";
        case WayReason::kBurnSubtitle:
            return burn && burn->bitmap ? "图形字幕要画进画面" : "字幕按原样式画进画面";
    }
    return {};
}

std::string WhyLine(const WayChoice& c, const MediaProbe& probe, int audio,
                    const SubtitleTrack* burn) {
    std::string line = c.way == PlayWay::kRemux ? "转封装播放：" : "转码播放：";
    for (size_t i = 0; i < c.reasons.size(); ++i)
        line += (i ? "；" : "") + ReasonText(c.reasons[i], probe, audio, burn);
    return line;
}

}  // namespace

bool Interlaced(const MediaProbe& probe) {
    const auto& f = probe.field_order;
    return probe.video_stream >= 0 && (f == "tt" || f == "bb" || f == "tb" || f == "bt");
}

// Needs an empty field_order, so it never holds together with Interlaced. A 576-line mpeg2video
// picture qualifies, a 1080-line one does not.
bool MayBeInterlaced(const MediaProbe& probe) {
    const auto& c = probe.video_codec;
    return probe.video_stream >= 0 && probe.field_order.empty() && probe.height <= 576 &&
           (c == "mpeg2video" || c == "h264" || c == "vc1");
}

WayChoice ChooseWay(const MediaProbe& probe, int audio, int burn_subtitle) {
    const bool video = probe.video_stream >= 0;
    if (!video && probe.audio.empty()) return None("这个文件不是视频，也没有声音，无法播放。");
    if (video && (probe.width <= 0 || probe.height <= 0 || probe.width > kMaxPictureSide ||
                  probe.height > kMaxPictureSide || probe.fps > kMaxFrameRate))
        return None("这个视频的画面尺寸或帧率不合常理，文件可能已损坏，无法播放。");
    // An index out of range, -1 included, falls back to the default track; it stays -1 when there
    // is no audio.
    if (audio < 0 || audio >= static_cast<int>(probe.audio.size())) audio = DefaultAudio(probe);
    const SubtitleTrack* burn = video ? Subtitle(probe, burn_subtitle) : nullptr;
    WayChoice c;
    c.audio_stream = audio < 0 ? -1 : probe.audio[audio].stream;
    const bool video_plays = !video || EngineDecodesVideo(probe.video_codec, probe.pix_fmt);
    const auto add = [&](bool yes, WayReason r) {
        if (yes) c.reasons.push_back(r);
    };
    add(!EngineOpensContainer(probe.container), WayReason::kContainer);
    add(!video_plays, WayReason::kVideoCodec);
    add(audio >= 0 && !EngineDecodesAudio(probe.audio[audio].codec), WayReason::kAudioCodec);
    // Position alone counts: with the default flag on the second of two tracks, a request for -1
    // gives index 1 and rules out direct play.
    add(audio > 0, WayReason::kAudioNotFirst);
    add(Interlaced(probe), WayReason::kInterlaced);
    add(burn != nullptr, WayReason::kBurnSubtitle);
    // Returning ahead of the duration checks lets a file of unknown length still play directly.
    if (c.reasons.empty()) {
        c.way = PlayWay::kDirect;
        return c;
    }
    // Conversions need the length to lay out the playlist the player seeks in.
    if (probe.duration <= 0) return None("无法确定这个文件的时长，文件可能不完整，无法转换播放。");
    if (!PlausibleDuration(probe.duration))
        return None("这个文件声称的时长超过一天，文件已损坏或不是正常的视频，无法转换播放。");
    // Copied video must be H.264 the engine decodes, as it is: no fields, nothing drawn in.
    const bool copy = !video || (probe.video_codec == "h264" && video_plays && !Interlaced(probe) &&
                                 burn == nullptr);
    // A file without video counts as copyable. Progressive H.264 with undecodable audio is
    // remuxed, while any other video codec is transcoded even if only the container stands in the
    // way.
    c.way = copy ? PlayWay::kRemux : PlayWay::kTranscode;
    c.deinterlace = c.way == PlayWay::kTranscode && (Interlaced(probe) || MayBeInterlaced(probe));
    // WhyLine picks its opening words by c.way, so the way must be set first.
    c.why = WhyLine(c, probe, audio, burn);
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
