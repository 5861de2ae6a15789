#include "cloud/media/ffmpeg_args.h"

#include <cstdio>

#include "cloud/media/hls_plan.h"

namespace xl::cloud {
namespace {

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", s);
  return text;
}

} // namespace

ConversionPlan PlanConversion(const MediaProbe &probe, const Variant &variant) {
  int audio = -1;
  for (size_t i = 0; i < probe.audio.size(); ++i)
    if (probe.audio[i].stream == variant.audio_stream)
      audio = static_cast<int>(i);
  const WayChoice way = ChooseWay(probe, audio);
  ConversionPlan plan;
  plan.way = way.way == PlayWay::kRemux ? PlayWay::kRemux : PlayWay::kTranscode;
  plan.video_stream = probe.video_stream;
  plan.audio_stream = variant.audio_stream;
  return plan;
}

std::string FfmpegPlaylistName() { return "ffmpeg.m3u8"; }

std::string ProgressName() { return "progress.txt"; }

std::vector<std::string> ConversionArgs(const ConversionPlan &plan) {
  const double start = plan.first_segment * kSegmentSeconds;
  std::vector<std::string> a = {"ffmpeg",    "-nostdin", "-hide_banner",
                                "-loglevel", "error",    "-rw_timeout",
                                "60000000"};
  // A held conversion may find its input closed when it goes on; a local file
  // ("file:PATH") stays open, and ffmpeg refuses the http options for it.
  if (plan.input.starts_with("http"))
    a.insert(a.end(), {"-reconnect", "1", "-reconnect_on_network_error", "1",
                       "-reconnect_delay_max", "4"});
  if (start > 0)
    a.insert(a.end(), {"-ss", Seconds(start)});
  a.insert(a.end(), {"-i", plan.input, "-map_metadata", "-1", "-map_chapters",
                     "-1", "-sn", "-dn"});
  if (plan.video_stream >= 0)
    a.insert(a.end(), {"-map", "0:" + std::to_string(plan.video_stream)});
  if (plan.audio_stream >= 0)
    a.insert(a.end(), {"-map", "0:" + std::to_string(plan.audio_stream)});
  if (plan.video_stream >= 0 && plan.way == PlayWay::kRemux) {
    a.insert(a.end(), {"-c:v", "copy"});
  } else if (plan.video_stream >= 0) {
    // veryfast keeps 1080p faster than real time on two cores; the picture is
    // capped at 1080p for the same reason. After a seek the viewer waits for
    // the first segment, so that run takes superfast: a little larger, about a
    // third quicker to start. The expression's t counts from the conversion's
    // start.
    const char *preset = plan.first_segment > 0 ? "superfast" : "veryfast";
    a.insert(a.end(), {"-c:v", "libx264", "-preset", preset, "-crf", "23",
                       "-pix_fmt", "yuv420p", "-profile:v", "high", "-vf",
                       "scale=w='min(iw,1920)':h=-2", "-force_key_frames",
                       "expr:gte(t,n_forced*" + Seconds(kSegmentSeconds) + ")",
                       "-sc_threshold", "0"});
  }
  if (plan.audio_stream >= 0)
    a.insert(a.end(), {"-c:a", "aac", "-ac", "2", "-b:a", "160k"});
  a.insert(a.end(), {"-copyts",
                     "-avoid_negative_ts",
                     "disabled",
                     "-max_muxing_queue_size",
                     "4096",
                     "-f",
                     "hls",
                     "-max_delay",
                     "5000000",
                     "-hls_time",
                     Seconds(kSegmentSeconds),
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

} // namespace xl::cloud
