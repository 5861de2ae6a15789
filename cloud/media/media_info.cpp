/*
 * Turns a probe and a viewer's audio choice into the JSON the play page works from, and builds the
 * stream paths that JSON points to. InfoJson asks ChooseWay how the file can be played, then lists
 * audio tracks, text subtitles and subtitles to be burned in, and adds a playlist when the stream
 * is to be converted. The paths have to fit the routes mounted in media_site.cpp. Failures take
 * the same shape: ProbeFailureText words ffprobe's errors and InfoErrorJson wraps the message. The
 * functions keep no state, so they can run off the engine's lock.
 */
#include "cloud/media/media_info.h"

#include <nlohmann/json.hpp>

#include "cloud/media/play_way.h"
#include "cloud/media/variant.h"

namespace xl::cloud {
namespace {

// The title wins, then the language, then the codec, so a track without tags still has something
// to show.
std::string Label(const SubtitleTrack& s) {
    return s.title.empty() ? (s.language.empty() ? s.codec : s.language) : s.title;
}

// Tracks drawn into the picture come as a variant of their own: the chosen audio with the
// subtitle burned in. Bitmaps can be shown no other way; ASS keeps its styling only so.
nlohmann::json BurnedSubtitles(const std::string& root, const MediaProbe& probe,
                               const WayChoice& choice) {
    nlohmann::json subs = nlohmann::json::array();
    // Burning in needs a picture to draw on and a way to play the file; without either the list is
    // empty.
    if (choice.way == PlayWay::kNone || probe.video_stream < 0) return subs;
    for (const auto& s : probe.subtitles) {
        // An ASS track is both text and styled, so the page gets it twice: as a .vtt from InfoJson
        // and here with a marked label. A PGS track appears here alone.
        if (!s.bitmap && !s.styled) continue;
        nlohmann::json entry = {
            {"burn", true},
            {"language", s.language},
            {"label", s.bitmap ? Label(s) : Label(s) + "（原样式）"},
            {"playlist",
             root + "/" + VariantName({choice.audio_stream, s.stream}) + "/index.m3u8"}};
        if (s.forced) entry["forced"] = true;
        subs.push_back(std::move(entry));
    }
    return subs;
}

}  // namespace

// The root has no slash at its end; those who use it add one. Both shapes fit the routes, where
// the 40-digit hash is optional.
std::string HlsRoot(const MediaSource& source) {
    if (source.kind == SourceKind::kTorrentFile)
        return "/hls/" + source.info_hash + "/" + source.Key();
    return "/hls/" + source.Key();
}

std::string HlsBase(const std::string& root, const Variant& variant) {
    return root + "/" + VariantName(variant) + "/";
}

std::string InfoJson(const std::string& root, const MediaProbe& probe, int audio) {
    const WayChoice choice = ChooseWay(probe, audio);
    nlohmann::json j;
    j["state"] = choice.way == PlayWay::kNone ? "error" : "ok";
    j["way"] = WayName(choice.way);
    if (choice.way == PlayWay::kNone) j["message"] = choice.reason;
    j["why"] = choice.why;
    j["duration"] = probe.duration;
    j["container"] = probe.container;
    j["video"] = probe.video_codec;
    nlohmann::json tracks = nlohmann::json::array();
    for (size_t i = 0; i < probe.audio.size(); ++i) {
        const auto& a = probe.audio[i];
        // index is the position in this list, while selected compares stream numbers of the file.
        // With video as stream 0 and audio as streams 1 and 2, a choice of stream 2 marks the
        // entry with index 1.
        tracks.push_back({{"index", i},
                          {"codec", a.codec},
                          {"channels", a.channels},
                          {"language", a.language},
                          {"title", a.title},
                          {"selected", a.stream == choice.audio_stream}});
    }
    j["audio"] = tracks;
    nlohmann::json subs = nlohmann::json::array();
    for (const auto& s : probe.subtitles) {
        // A track of a codec that is neither text nor bitmap is listed in neither loop.
        if (!s.text) continue;
        nlohmann::json entry = {{"url", root + "/sub/" + std::to_string(s.stream) + ".vtt"},
                                {"language", s.language},
                                {"label", Label(s)}};
        // The page shows a forced track in the audio's language unasked.
        if (s.forced) entry["forced"] = true;
        subs.push_back(std::move(entry));
    }
    for (auto& burned : BurnedSubtitles(root, probe, choice)) subs.push_back(std::move(burned));
    j["subtitles"] = subs;
    // The -1 stands for no burned-in subtitle; burned variants carry playlists of their own in the
    // list above.
    if (choice.way == PlayWay::kRemux || choice.way == PlayWay::kTranscode)
        j["playlist"] = HlsBase(root, Variant{choice.audio_stream, -1}) + "index.m3u8";
    // Invalid UTF-8 in a hostile file's tags is replaced, never thrown on.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string InfoErrorJson(const std::string& message) {
    nlohmann::json j;
    j["state"] = "error";
    j["way"] = "none";
    j["message"] = message;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The first match wins, so the order matters: a timeout hides whatever ffprobe wrote, and errors
// naming both 504 and a refused connection are told as no answer. Empty or unknown errors end at
// the last text.
std::string ProbeFailureText(const std::string& errors, bool timed_out) {
    if (timed_out) return "分析这个文件超时：文件读不出来或不是视频，无法播放。";
    if (errors.find("404") != std::string::npos)
        return "服务器回答 404：这个文件不存在，无法播放。";
    if (errors.find("403") != std::string::npos) return "服务器拒绝访问（403），无法播放。";
    if (errors.find("504") != std::string::npos || errors.find("timed out") != std::string::npos)
        return "文件所在的服务器没有回答，无法播放。";
    if (errors.find("Connection refused") != std::string::npos ||
        errors.find("502") != std::string::npos || errors.find("503") != std::string::npos)
        return "无法连接到文件所在的服务器，无法播放。";
    return "这个文件不是可以播放的视频（格式无法识别或文件已损坏），无法播放。";
}

}  // namespace xl::cloud
