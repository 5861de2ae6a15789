#include "cloud/media/ffmpeg_args.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "cloud/media/hls_plan.h"

namespace xl::cloud {
namespace {

// Only the frames the decoder marks interlaced are deinterlaced: a file that is progressive
// after all passes untouched.
constexpr const char* kDeinterlace = "bwdif=mode=send_frame:parity=auto:deint=interlaced";
// veryfast keeps 1080p faster than real time on two cores; the picture is capped at 1080p for
// the same reason.
constexpr const char* kScale = "scale=w='min(iw,1920)':h=-2";

std::string Stream(int input, int stream) {
    return std::to_string(input) + ":" + std::to_string(stream);
}

// The video's input: a second opening of the file, its clock set back, when the video runs on
// a clock of its own.
int VideoInput(const ConversionPlan& plan) {
    return plan.video_shift != 0 ? 1 : 0;
}

bool Asf(const ConversionPlan& plan) {
    return plan.container == "asf";
}

double SignedMilliseconds(double seconds) {
    const auto ms = static_cast<std::int64_t>(std::llround(seconds * 1000));
    return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(ms))) / 1000;
}

// Copied video starts at a key frame. Seeking the input lands on one before the boundary
// (ffmpeg seeks a little early for B-frames), which would put segment n of this run where
// segment n-1 of a run from the start is; the segments of all runs share one cache, so the
// run drops what comes before the boundary instead and begins, as every run does, at the first
// key frame on or after it.
bool CopiedFromBoundary(const ConversionPlan& plan) {
    return plan.way == PlayWay::kRemux && plan.video_stream >= 0 && plan.first_segment > 0 &&
           VideoInput(plan) == 0;
}

// How far before a copied run's boundary the input is sought: more than a key frame interval
// people use, so the key frame on the boundary is read.
constexpr double kCopyLeadIn = 12;

void AddInputs(const ConversionPlan& plan, std::vector<std::string>& a) {
    // ffmpeg seeks and cuts relative to the file's earliest stream.
    const double start = plan.start_offset + plan.first_segment * kSegmentSeconds;
    const double seek = CopiedFromBoundary(plan) ? std::max(0.0, start - kCopyLeadIn) : start;
    if (seek > 0) a.insert(a.end(), {"-ss", SecondsText(seek)});
    a.insert(a.end(), {"-i", plan.input});
    if (VideoInput(plan) == 0) return;
    // The video's own opening, its timestamps read as they are and moved onto the others'
    // clock. ffmpeg reads ASF's 32-bit milliseconds as signed: the 1000 hours of GStreamer's
    // clock come out negative there, and only its wrap correction, which cannot be relied on,
    // makes them what ffprobe reports.
    const double raw_start = Asf(plan) ? SignedMilliseconds(plan.video_start) : plan.video_start;
    const double offset = plan.file_start - raw_start + plan.start_offset;
    if (start > 0) a.insert(a.end(), {"-ss", SecondsText(start)});
    a.insert(a.end(), {"-correct_ts_overflow", "0"});
    if (offset != 0) a.insert(a.end(), {"-itsoffset", SecondsText(offset)});
    a.insert(a.end(), {"-i", plan.input});
}

// Deinterlace, draw the subtitle, scale: as -vf, or as a graph with its output "[v]" when a
// subtitle picture is laid over. The subtitle is scaled to the picture it covers.
std::string VideoFilter(const ConversionPlan& plan) {
    const std::string deinterlace = plan.deinterlace ? std::string(kDeinterlace) + "," : "";
    if (plan.burn_subtitle >= 0 && plan.burn_bitmap) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely on a literal + a temporary.
        std::string graph = "[";
        graph += Stream(VideoInput(plan), plan.video_stream);
        graph += "]";
        graph += deinterlace;
        graph += "null[pic];[";
        graph += Stream(0, plan.burn_subtitle);
        graph += "][pic]scale2ref[sub][ref];[ref][sub]overlay=eof_action=pass,";
        graph += kScale;
        return graph + "[v]";
    }
    std::string chain = deinterlace;
    // libass reads the subtitle from the file itself, by its place among the subtitle streams.
    if (plan.burn_subtitle >= 0)
        chain += "subtitles=filename=" + FilterGraphValue(plan.input) +
                 ":si=" + std::to_string(plan.burn_position) + ",";
    return chain + kScale;
}

void AddVideo(const ConversionPlan& plan, std::vector<std::string>& a) {
    if (plan.video_stream < 0) return;
    if (plan.way == PlayWay::kRemux) {
        a.insert(a.end(), {"-map", Stream(VideoInput(plan), plan.video_stream), "-c:v", "copy"});
        return;
    }
    if (plan.burn_subtitle >= 0 && plan.burn_bitmap) {
        a.insert(a.end(), {"-filter_complex", VideoFilter(plan), "-map", "[v]"});
    } else {
        a.insert(a.end(),
                 {"-map", Stream(VideoInput(plan), plan.video_stream), "-vf", VideoFilter(plan)});
    }
    // After a seek the viewer waits for the first segment, so that run takes superfast: a
    // little larger, about a third quicker to start. Key frames fall on the boundaries of the
    // file's segments and nowhere else (-g, no scene cuts): ffmpeg 5.1's t counts from the
    // run's first frame, which the seek puts on the run's first boundary.
    const char* preset = plan.first_segment > 0 ? "superfast" : "veryfast";
    a.insert(a.end(), {"-c:v", "libx264", "-preset", preset, "-crf", "23", "-pix_fmt", "yuv420p",
                       "-profile:v", "high", "-force_key_frames",
                       "expr:gte(t,n_forced*" + SecondsText(kSegmentSeconds) + ")", "-sc_threshold",
                       "0", "-g", "100000"});
}

}  // namespace

std::string FilterGraphValue(std::string_view value) {
    // Inside quotes only the quote itself needs care: close, an escaped quote, open again.
    std::string quoted = "'";
    for (const char c : value) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += '\'';
    // The graph reads its filters' arguments with the same quoting and takes one level off.
    std::string escaped;
    for (const char c : quoted) {
        if (c == '\\' || c == '\'' || c == '[' || c == ']' || c == ',' || c == ';') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

ConversionPlan PlanConversion(const MediaProbe& probe, const Variant& variant) {
    int audio = -1;
    for (size_t i = 0; i < probe.audio.size(); ++i)
        if (probe.audio[i].stream == variant.audio_stream) audio = static_cast<int>(i);
    const WayChoice way = ChooseWay(probe, audio, variant.burn_subtitle);
    ConversionPlan plan;
    plan.way = way.way == PlayWay::kRemux ? PlayWay::kRemux : PlayWay::kTranscode;
    plan.video_stream = probe.video_stream;
    plan.audio_stream = variant.audio_stream;
    plan.deinterlace = Interlaced(probe) || MayBeInterlaced(probe);
    plan.start_offset =
        probe.start_time > probe.file_start ? probe.start_time - probe.file_start : 0;
    plan.video_shift = probe.video_shift;
    plan.video_start = probe.start_time + probe.video_shift;
    plan.file_start = probe.file_start;
    plan.container = probe.container;
    for (size_t i = 0; i < probe.subtitles.size() && probe.video_stream >= 0; ++i) {
        const auto& s = probe.subtitles[i];
        if (s.stream != variant.burn_subtitle || (!s.bitmap && !s.text)) continue;
        plan.way = PlayWay::kTranscode;
        plan.burn_subtitle = s.stream;
        plan.burn_position = static_cast<int>(i);
        plan.burn_bitmap = s.bitmap;
    }
    return plan;
}

std::string FfmpegPlaylistName() {
    return "ffmpeg.m3u8";
}

std::string ProgressName() {
    return "progress.txt";
}

std::vector<std::string> ConversionArgs(const ConversionPlan& plan) {
    std::vector<std::string> a = {"ffmpeg", "-nostdin",    "-hide_banner", "-loglevel",
                                  "error",  "-rw_timeout", "60000000"};
    // A held conversion may find its input closed when it goes on; a local file ("file:PATH")
    // stays open, and ffmpeg refuses the http options for it.
    if (plan.input.starts_with("http"))
        a.insert(a.end(), {"-reconnect", "1", "-reconnect_on_network_error", "1",
                           "-reconnect_delay_max", "4"});
    AddInputs(plan, a);
    if (CopiedFromBoundary(plan)) {
        // The output's -ss counts from the file's start and takes that much off the timestamps;
        // the offset puts them back where a run from the start has them.
        const std::string start =
            SecondsText(plan.start_offset + plan.first_segment * kSegmentSeconds);
        a.insert(a.end(), {"-ss", start, "-output_ts_offset", start});
    }
    a.insert(a.end(), {"-map_metadata", "-1", "-map_chapters", "-1", "-sn", "-dn"});
    AddVideo(plan, a);
    if (plan.audio_stream >= 0)
        a.insert(a.end(),
                 {"-map", Stream(0, plan.audio_stream), "-c:a", "aac", "-ac", "2", "-b:a", "160k"});
    // A transcode cuts only at its own key frames, each on a boundary, but a frame may fall a
    // little past one: a shorter target cuts at every one of them all the same.
    const double target = plan.way == PlayWay::kRemux || plan.video_stream < 0
                              ? kSegmentSeconds
                              : kSegmentSeconds * 0.75;
    a.insert(a.end(), {"-copyts",
                       "-start_at_zero",
                       "-avoid_negative_ts",
                       "disabled",
                       "-max_muxing_queue_size",
                       "4096",
                       "-f",
                       "hls",
                       "-max_delay",
                       "5000000",
                       "-hls_time",
                       SecondsText(target),
                       "-hls_segment_type",
                       "mpegts",
                       "-start_number",
                       std::to_string(plan.first_segment),
                       "-hls_segment_filename",
                       plan.out_dir + "/%d.ts",
                       "-hls_list_size",
                       "0",
                       "-hls_flags",
                       "temp_file",
                       "-progress",
                       plan.out_dir + "/" + ProgressName(),
                       "-y",
                       plan.out_dir + "/" + FfmpegPlaylistName()});
    return a;
}

}  // namespace xl::cloud
