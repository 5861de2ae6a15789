// A small media library made with the real ffmpeg (and mkvmerge) at test time: one file of each
// container and codec pair the play page meets, audio tracks, subtitles inside and beside a
// video, and files that are no video at all.
#pragma once

#include <string>
#include <vector>

namespace xl::e2e {

// One file of the format table: a top-level library item.
struct MediaFormat {
    std::string file;  // its name in the library
    std::string label;
    std::string codecs;  // ffmpeg's output options for it
    std::string way;     // how the service must play it: direct, remux or transcode
};

const std::vector<MediaFormat>& MediaFormats();

// Items beside the format table.
inline constexpr const char* kTwoAudioFile = "mkv_h264_two_ac3.mkv";  // 440 Hz chi, 1760 Hz eng
inline constexpr const char* kInnerAssFile = "mkv_h264_inner_ass.mkv";
inline constexpr const char* kInnerAssText = "内封字幕测试";
inline constexpr const char* kSidecarFolder = "外挂字幕";  // 片.mp4 with 片.srt in GBK
inline constexpr const char* kSidecarText = "外挂字幕测试";
// Made by mkvmerge from ffmpeg's tones: 440 Hz chi, 660 Hz eng (the default track), 880 Hz jpn.
inline constexpr const char* kThreeToneFile = "mkvmerge_three_tones.mkv";
// H.264 + AC3 (converted) with two text subtitles: chi flagged forced, eng; the audio is chi.
inline constexpr const char* kForcedSubFile = "mkv_h264_ac3_forced_sub.mkv";
inline constexpr const char* kForcedSubText = "强制字幕测试";
inline constexpr const char* kRandomFile = "x.mkv";
inline constexpr const char* kTruncatedFile = "truncated.mp4";  // the first 30% of an MP4

// Whether mkvmerge (mkvtoolnix) is on this machine; without it kThreeToneFile is not made.
bool HaveMkvmerge();

// Makes every item in dir; the ffmpeg, mkvmerge or iconv command that failed, or empty.
[[nodiscard]] std::string MakeMediaLibrary(const std::string& dir);

}  // namespace xl::e2e
