/*
 * Builds a directory of sample media by running ffmpeg, mkvmerge and iconv through the shell. The
 * Make functions that run a tool return an empty string on success or the command line that
 * failed, and MakeMediaLibrary passes the first such failure up. The format table is encoded first
 * because its first entry, an MP4, is later copied beside a subtitle and cut short. Subtitle texts
 * and single tracks are written to a work directory, so that only finished items land in the
 * library. Errors from std::filesystem calls come as exceptions, not as a returned string.
 */
#include "media_samples.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace xl::e2e {
namespace {

namespace fs = std::filesystem;

// 320x240 test picture at 25 frames a second with a key frame each second, and a chord of two
// tones: small files that still show whether both picture and sound come through.
std::string Inputs(int seconds) {
    // The same length goes to both sources, so picture and sound end together: Inputs(8) gives
    // duration=8 and d=8. These are ffmpeg inputs 0 and 1, so a file a caller adds is input 2. The
    // single quotes keep the shell from reading the parentheses and stars of the formula.
    const std::string d = std::to_string(seconds);
    return "-f lavfi -i testsrc2=duration=" + d +
           ":size=320x240:rate=25 -f lavfi -i "
           "'aevalsrc=0.3*sin(2*PI*440*t)+0.3*sin(2*PI*660*t):s=48000:d=" +
           d + "'";
}

const std::string kH264 = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25";

// True only for exit status 0; a tool that is not installed makes the shell return nonzero, so it
// counts as a failure as well.
bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Ffmpeg(const std::string& args, const fs::path& out) {
    // -nostdin and -y keep ffmpeg from waiting for an answer when out already exists. Only out is
    // quoted here; args reaches the shell as it is, so callers quote their own paths.
    const std::string command =
        "ffmpeg -hide_banner -nostdin -y " + args + " '" + out.string() + "'";
    return Run(command) ? std::string() : command;
}

// Stops right after the comma before the Text field, so the caller appends the line to show, from
// second 1 to 4.
constexpr const char* kAss =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
    "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, "
    "Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,"
    "1,0,2,10,10,10,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:01.00,0:00:04.00,Default,,0,0,0,,";

// The -map options are needed: left to itself, ffmpeg would keep just one of the two audio tracks.
std::string MakeTwoAudio(const fs::path& dir) {
    return Ffmpeg(
        "-f lavfi -i testsrc2=duration=12:size=320x240:rate=25 "
        "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=12 "
        "-f lavfi -i sine=frequency=1760:sample_rate=48000:duration=12 -map 0 -map 1 -map 2 " +
            kH264 +
            " -c:a ac3 -metadata:s:a:0 language=chi -metadata:s:a:0 title=国语 "
            "-metadata:s:a:1 language=eng -metadata:s:a:1 title=English",
        dir / kTwoAudioFile);
}

std::string MakeInnerAss(const fs::path& dir, const fs::path& work) {
    const fs::path ass = work / "inner.ass";
    // The unnamed stream closes at the end of this statement, so the text is on disk before ffmpeg
    // reads it.
    std::ofstream(ass) << kAss << kInnerAssText << "\n";
    return Ffmpeg(Inputs(8) + " -i '" + ass.string() + "' -map 0 -map 1 -map 2 " + kH264 +
                      " -c:a aac -c:s ass",
                  dir / kInnerAssFile);
}

std::string MakeSidecar(const fs::path& dir, const fs::path& work, const fs::path& mp4) {
    const fs::path folder = dir / kSidecarFolder;
    fs::create_directories(folder);
    // Throws if the target exists, so the library has to be made in a fresh directory.
    fs::copy_file(mp4, folder / "片.mp4");
    const fs::path utf8 = work / "side.srt";
    std::ofstream(utf8) << "1\n00:00:01,000 --> 00:00:04,000\n" << kSidecarText << "\n\n";
    const std::string command =
        "iconv -f UTF-8 -t GBK '" + utf8.string() + "' -o '" + (folder / "片.srt").string() + "'";
    return Run(command) ? std::string() : command;
}

// Three tones in files of their own, joined by mkvmerge, which muxed many of the films people get.
std::string MakeThreeTones(const fs::path& dir, const fs::path& work) {
    const fs::path video = work / "tones-video.mkv";
    if (auto failed =
            Ffmpeg("-f lavfi -i testsrc2=duration=60:size=320x240:rate=25 " + kH264, video);
        !failed.empty())
        return failed;
    // mkvmerge applies track options to the file named after them, so each goes before its file;
    // every input has a single track, hence ID 0.
    std::string command = "mkvmerge -q -o '" + (dir / kThreeToneFile).string() +
                          "' --default-track-flag 0:1 '" + video.string() + "'";
    struct Tone {
        int hz;
        const char* language;
        bool is_default;
    };
    // The default is the second tone, so a player that merely takes the first track can be told
    // from one that heeds the flag.
    for (const Tone t :
         {Tone{440, "chi", false}, Tone{660, "eng", true}, Tone{880, "jpn", false}}) {
        const fs::path tone = work / ("tone-" + std::to_string(t.hz) + ".mka");
        if (auto failed = Ffmpeg("-f lavfi -i sine=frequency=" + std::to_string(t.hz) +
                                     ":sample_rate=48000:duration=60 -c:a aac",
                                 tone);
            !failed.empty())
            return failed;
        command += std::string(" --language 0:") + t.language +
                   " --default-track-flag 0:" + (t.is_default ? "1" : "0") + " '" + tone.string() +
                   "'";
    }
    // mkvmerge exits with 1 on mere warnings, which counts as a failure here.
    return Run(command) ? std::string() : command;
}

std::string MakeForcedSub(const fs::path& dir, const fs::path& work) {
    const fs::path forced = work / "forced.srt";
    const fs::path full = work / "full.srt";
    std::ofstream(forced) << "1\n00:00:01,000 --> 00:00:06,000\n" << kForcedSubText << "\n\n";
    std::ofstream(full) << "1\n00:00:01,000 --> 00:00:06,000\nFull English subtitle\n\n";
    return Ffmpeg(Inputs(10) + " -i '" + forced.string() + "' -i '" + full.string() +
                      "' -map 0 -map 1 -map 2 -map 3 " + kH264 +
                      " -c:a ac3 -c:s srt -metadata:s:a:0 language=chi"
                      " -metadata:s:s:0 language=chi -metadata:s:s:0 title=强制"
                      " -metadata:s:s:1 language=eng -metadata:s:s:1 title=English"
                      " -disposition:s:0 forced -disposition:s:1 0",
                  dir / kForcedSubFile);
}

void MakeBadFiles(const fs::path& dir, const fs::path& mp4) {
    // The fixed seed gives the same bytes on every run.
    std::mt19937 random(20240601);
    std::string bytes(256 * 1024, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    std::ofstream(dir / kRandomFile, std::ios::binary) << bytes;
    fs::copy_file(mp4, dir / kTruncatedFile);
    // ffmpeg writes an MP4's index at the end unless told otherwise, so the cut takes it away
    // along with most of the media data.
    fs::resize_file(dir / kTruncatedFile, fs::file_size(mp4) * 3 / 10);
}

}  // namespace

const std::vector<MediaFormat>& MediaFormats() {
    // Built on the first call from kH264, so that call must not come from another file's static
    // initializer. The MP4 has to stay first, as MakeMediaLibrary takes the front entry for its
    // copies.
    static const std::vector<MediaFormat> formats = {
        {"mp4_h264_aac.mp4", "MP4 H.264/AAC", kH264 + " -c:a aac", "direct"},
        {"webm_vp9_opus.webm", "WebM VP9/Opus",
         "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 300k -g 25 -c:a libopus", "direct"},
        {"mkv_h264_aac.mkv", "MKV H.264/AAC", kH264 + " -c:a aac", "direct"},
        {"mkv_h264_ac3.mkv", "MKV H.264/AC3", kH264 + " -c:a ac3", "remux"},
        {"mkv_hevc_aac.mkv", "MKV HEVC/AAC",
         "-c:v libx265 -preset ultrafast -pix_fmt yuv420p -x265-params log-level=none:keyint=25 "
         "-c:a aac",
         "transcode"},
        {"avi_mpeg4_mp3.avi", "AVI MPEG-4/MP3", "-c:v mpeg4 -g 25 -c:a libmp3lame", "transcode"},
        {"flv_h264_aac.flv", "FLV H.264/AAC", kH264 + " -c:a aac", "remux"},
        {"ts_h264_aac.ts", "MPEG-TS H.264/AAC", kH264 + " -c:a aac -f mpegts", "remux"},
        {"ps_mpeg2_mp2.mpg", "MPEG-PS MPEG-2/MP2", "-c:v mpeg2video -g 25 -c:a mp2 -f vob",
         "transcode"},
        {"asf_wmv2_wmav2.wmv", "WMV wmv2/wmav2", "-c:v wmv2 -g 25 -c:a wmav2 -f asf", "transcode"},
    };
    return formats;
}

bool HaveMkvmerge() {
    return Run("mkvmerge --version");
}

std::string MakeMediaLibrary(const std::string& dir) {
    const fs::path library(dir);
    // A sibling of the library: /tmp/t/lib gives /tmp/t/media-work. With a trailing slash,
    // parent_path would be the library itself.
    const fs::path work = library.parent_path() / "media-work";
    fs::create_directories(library);
    fs::create_directories(work);
    for (const auto& f : MediaFormats())
        if (auto failed = Ffmpeg(Inputs(8) + " " + f.codecs, library / f.file); !failed.empty())
            return failed;
    const fs::path mp4 = library / MediaFormats().front().file;
    // The braced list runs all of these calls, in order, before the loop looks at any result; a
    // failure does not stop the later ones, and the first is returned. Without mkvmerge the empty
    // string stands for success.
    for (auto failed : {MakeTwoAudio(library), MakeInnerAss(library, work),
                        MakeSidecar(library, work, mp4), MakeForcedSub(library, work),
                        HaveMkvmerge() ? MakeThreeTones(library, work) : std::string()})
        if (!failed.empty()) return failed;
    MakeBadFiles(library, mp4);
    return {};
}

}  // namespace xl::e2e
