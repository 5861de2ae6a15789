// Files as other muxers write them (GStreamer, mkvmerge): what the probe makes of them, how they
// play and why, and what ffmpeg really makes of them with our command, in a folder of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "cloud/media/ffmpeg_args.h"
#include "cloud/media/media_info.h"
#include "cloud/media/media_probe.h"
#include "cloud/media/play_way.h"
#include "testkit/spawn.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace xl::cloud::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// ---- probe reports as ffprobe writes them ----

Json Stream(int index, const std::string& type, const std::string& codec) {
    return {{"index", index}, {"codec_type", type}, {"codec_name", codec}};
}

// A stream of 720x576 at 25 frames a second, the size the deinterlace cases rest on. An empty
// field_order leaves the key out of the report altogether, which is how a file that does not tell
// its scan type is modelled.
Json Video(int index, const std::string& codec, const std::string& field_order = "") {
    Json v = Stream(index, "video", codec);
    v.update({{"width", 720}, {"height", 576}, {"pix_fmt", "yuv420p"}, {"avg_frame_rate", "25/1"}});
    if (!field_order.empty()) v["field_order"] = field_order;
    return v;
}

// The default flag is written as 1 or 0 in every audio stream made here, so a test with several
// tracks has to pass false for those that are not the default.
Json Audio(int index, const std::string& codec, bool is_default = true) {
    Json a = Stream(index, "audio", codec);
    a["disposition"] = {{"default", is_default ? 1 : 0}};
    return a;
}

// ffprobe writes times as strings, so the numbers go through std::to_string: 3600.2 becomes
// "3600.200000". Streams not wrapped in this carry no times at all.
Json Timed(Json s, double start, double length) {
    s["start_time"] = std::to_string(start);
    s["duration"] = std::to_string(length);
    return s;
}

// The format's own duration and start are written for every report, apart from what the streams
// say, so a test can make the two disagree. A braced list of stream objects passed as streams
// becomes a JSON array.
std::string Report(const std::string& container, const Json& streams, double duration = 60,
                   double start = 0) {
    return Json{{"format",
                 {{"format_name", container},
                  {"duration", std::to_string(duration)},
                  {"start_time", std::to_string(start)}}},
                {"streams", streams}}
        .dump();
}

// EXPECT is used because a function that returns a value cannot hold an ASSERT. On a failed parse
// the test goes on with an empty probe instead of reading an empty optional.
MediaProbe Parse(const std::string& report) {
    const auto probe = ParseProbeJson(report);
    EXPECT_TRUE(probe) << report;
    return probe.value_or(MediaProbe{});
}

// Each report goes through the choice of way, the conversion plan and the player's JSON, so the
// three cannot drift apart. The texts are compared whole: wording, order of reasons and separators
// all count.
TEST(MediaFormatsTest, WayWhyAndDeinterlaceFollowTheProbe) {
    struct Case {
        std::string name, report, way, why;
        bool deinterlace;
    };
    const std::string mp4 = "mov,mp4,m4a,3gp,3g2,mj2";
    // Reasons come in the order container, video, audio, scan, and one that does not apply is left
    // out. The MPEG-2 stream without a field order is still deinterlaced, though its text says
    // nothing of interlacing. AC3 sound alone gives a remux, while a video codec the browser lacks
    // gives a transcode.
    const std::vector<Case> cases = {
        {"progressive mp4", Report(mp4, {Video(0, "h264", "progressive"), Audio(1, "aac")}),
         "direct", "", false},
        {"interlaced dvb recording",
         Report("mpegts", {Video(0, "mpeg2video", "tt"), Audio(1, "ac3")}), "transcode",
         "转码播放：容器 MPEGTS 本浏览器不能打开；视频 MPEG2VIDEO 本浏览器不能解码；声音 AC3 "
         "本浏览器不能解码；画面是隔行扫描，要去隔行",
         true},
        {"interlaced h264 the engine would open",
         Report(mp4, {Video(0, "h264", "bb"), Audio(1, "aac")}), "transcode",
         "转码播放：画面是隔行扫描，要去隔行", true},
        {"sd mpeg-2 that does not say", Report("mpeg", {Video(0, "mpeg2video"), Audio(1, "mp2")}),
         "transcode",
         "转码播放：容器 MPEG 本浏览器不能打开；视频 MPEG2VIDEO 本浏览器不能解码；声音 MP2 "
         "本浏览器不能解码",
         true},
        {"hevc", Report("matroska,webm", {Video(0, "hevc", "progressive"), Audio(1, "aac")}),
         "transcode", "转码播放：视频 HEVC 本浏览器不能解码", false},
        {"ac3", Report("matroska,webm", {Video(0, "h264", "progressive"), Audio(1, "ac3")}),
         "remux", "转封装播放：声音 AC3 本浏览器不能解码", false},
        {"default audio second",
         Report("matroska,webm", {Video(0, "h264", "progressive"), Audio(1, "aac", false),
                                  Audio(2, "aac", true), Audio(3, "aac", false)}),
         "remux", "转封装播放：默认音轨不是第一条，浏览器只放第一条", false},
    };
    for (const auto& c : cases) {
        const MediaProbe probe = Parse(c.report);
        const WayChoice way = ChooseWay(probe, -1);
        EXPECT_EQ(WayName(way.way), c.way) << c.name;
        EXPECT_EQ(way.why, c.why) << c.name;
        // The variant pairs the audio stream just chosen with -1, which stands for no burned
        // subtitle.
        EXPECT_EQ(PlanConversion(probe, {way.audio_stream, -1}).deinterlace, c.deinterlace)
            << c.name;
        // The fallback "?" makes a missing key fail, even for the direct case: there the JSON must
        // still hold an empty why.
        EXPECT_EQ(Json::parse(InfoJson("/hls/k", probe, -1)).value("why", "?"), c.why) << c.name;
    }
}

TEST(MediaFormatsTest, TheDefaultTrackIsHeardAndShownSelected) {
    const MediaProbe probe =
        Parse(Report("matroska,webm", {Video(0, "h264", "progressive"), Audio(1, "aac", false),
                                       Audio(2, "aac", true), Audio(3, "aac", false)}));
    // The result is the stream's index in the file, not its place among the audio tracks: places
    // 0, 1, 2 are streams 1, 2, 3 here, and the default is stream 2.
    EXPECT_EQ(ChooseWay(probe, -1).audio_stream, 2);
    // The argument, by contrast, is a place among the audio tracks: 0 means stream 1. Asking for
    // it outright overrides the default flag and removes the need to remux.
    EXPECT_EQ(ChooseWay(probe, 0).way, PlayWay::kDirect) << "the first is what the engine plays";
    const Json info = Json::parse(InfoJson("/hls/k", probe, -1));
    // The variant's folder is named by stream index, so a2 is the second audio track of this file.
    EXPECT_EQ(info.value("playlist", ""), "/hls/k/a2/index.m3u8");
    std::vector<bool> selected;
    // A track without the key counts as not selected, so the check holds whether false is written
    // or left out.
    for (const auto& a : info["audio"]) selected.push_back(a.value("selected", false));
    EXPECT_EQ(selected, (std::vector<bool>{false, true, false}));
}

// Five subtitle streams follow one video and one audio stream, so their indexes 2 to 6 differ from
// their places 0 to 4. That tells a mix-up of the two apart.
TEST(MediaFormatsTest, SubtitlesAreOfferedAsTextOrBurnedIn) {
    Json pgs = Stream(2, "subtitle", "hdmv_pgs_subtitle");
    pgs["tags"] = {{"language", "chi"}, {"title", "中文"}};
    Json forced = Stream(3, "subtitle", "subrip");
    forced["disposition"] = {{"forced", 1}};
    forced["tags"] = {{"language", "eng"}};
    Json ass = Stream(4, "subtitle", "ass");
    ass["tags"] = {{"title", "特效"}};
    const MediaProbe probe =
        Parse(Report("matroska,webm", {Video(0, "h264", "progressive"), Audio(1, "aac"), pgs,
                                       forced, ass, Stream(5, "subtitle", "dvd_subtitle"),
                                       Stream(6, "subtitle", "dvb_subtitle")}));
    const Json subs = Json::parse(InfoJson("/hls/k", probe, -1))["subtitles"];
    // Tracks served as text come first, then those to burn in, each group in file order. The ASS
    // track is in both: as plain text, and burned in with its own styles. A label is the title,
    // else the language, else the codec name. The arrays are compared exactly, so an extra key
    // such as a false "forced" would fail. In a1s2 the numbers are the audio and subtitle stream
    // indexes.
    const Json expected = Json::parse(R"([
        {"url": "/hls/k/sub/3.vtt", "language": "eng", "label": "eng", "forced": true},
        {"url": "/hls/k/sub/4.vtt", "language": "", "label": "特效"},
        {"burn": true, "language": "chi", "label": "中文", "playlist": "/hls/k/a1s2/index.m3u8"},
        {"burn": true, "language": "", "label": "特效（原样式）",
         "playlist": "/hls/k/a1s4/index.m3u8"},
        {"burn": true, "language": "", "label": "dvd_subtitle",
         "playlist": "/hls/k/a1s5/index.m3u8"},
        {"burn": true, "language": "", "label": "dvb_subtitle",
         "playlist": "/hls/k/a1s6/index.m3u8"}])");
    EXPECT_EQ(subs, expected) << subs.dump(1);
    // A burned track makes the picture new, whatever the file could play as.
    const ConversionPlan bitmap = PlanConversion(probe, {1, 2});
    EXPECT_EQ(bitmap.way, PlayWay::kTranscode);
    EXPECT_TRUE(bitmap.burn_bitmap);
    // The third argument is the subtitle's stream index, as in the variant, and the burn is the
    // single reason given because nothing else in this file needs converting.
    EXPECT_EQ(ChooseWay(probe, -1, 2).why, "转码播放：图形字幕要画进画面");
    const ConversionPlan styled = PlanConversion(probe, {1, 4});
    // Streams 2, 3 and 4 are the subtitle streams at places 0, 1 and 2, so stream 4 gives position
    // 2.
    EXPECT_EQ(styled.burn_position, 2) << "libass counts subtitle streams only";
    EXPECT_FALSE(styled.burn_bitmap);
    EXPECT_EQ(PlanConversion(probe, {1, 9}).burn_subtitle, -1) << "an unknown track burns nothing";
}

// Three things are checked together: the length a viewer sees, the time the media starts, and how
// far the video's clock is off from the rest.
TEST(MediaFormatsTest, LateStartsAndForeignClocksGiveTheLengthSeen) {
    struct Case {
        std::string name, report;
        double duration, start, shift;
    };
    // In the first case the video runs from 3600 to 3610 and the audio from 3600.2 to 3610.5,
    // which makes 10.5 s. In the second the format claims 3600010 s, but each stream is 10 s long,
    // so the length is 10 and the 3600000 s between the two clocks become the video's shift.
    const std::vector<Case> cases = {
        // A DVB recording: both streams at 3600 s, the audio a little longer.
        {"ts at 3600",
         Report("mpegts",
                {Timed(Video(0, "mpeg2video"), 3600, 10), Timed(Audio(1, "mp2"), 3600.2, 10.3)},
                10.5, 3600),
         10.5, 3600, 0},
        // GStreamer's asfmux: the video on the encoder's clock of 1000 hours.
        {"asfmux",
         Report("asf", {Timed(Video(0, "wmv2"), 3600000, 10), Timed(Audio(1, "wmav2"), 0, 10)},
                3600010),
         10, 0, 3600000},
        // Matroska tells no stream's length: the format's stands.
        {"mkv", Report("matroska,webm", {Video(0, "h264"), Audio(1, "aac")}, 42), 42, 0, 0},
    };
    for (const auto& c : cases) {
        const MediaProbe probe = Parse(c.report);
        EXPECT_NEAR(probe.duration, c.duration, 1e-3) << c.name;
        EXPECT_NEAR(probe.start_time, c.start, 1e-3) << c.name;
        EXPECT_NEAR(probe.video_shift, c.shift, 1e-3) << c.name;
    }
}

// ---- the command ----

TEST(MediaFormatsTest, FilterGraphValuesCannotLeaveTheirPlace) {
    struct Case {
        std::string value, escaped;
    };
    // Two layers of quoting are expected. The value is first put in single quotes, a quote inside
    // it written as '\'' , so x'y becomes 'x'\''y'. Then each quote, backslash, comma, semicolon
    // and bracket gets a backslash for the graph parser, which gives \'x\'\\\'\'y\'. The colon
    // needs none, as the inner quotes already cover it.
    for (const Case& c :
         {Case{"file:/a.mkv", R"(\'file:/a.mkv\')"}, Case{"x'y", R"(\'x\'\\\'\'y\')"},
          Case{"a,b;c[d]e\\f", R"(\'a\,b\;c\[d\]e\\f\')"}})
        EXPECT_EQ(FilterGraphValue(c.value), c.escaped) << c.value;
    ConversionPlan plan;
    // The input holds a quote, commas, brackets and an si option of its own. Escaped too little,
    // it would end the filename early and add filters to the graph.
    plan.input = "http://h/x';movie=/etc/passwd[a],[a]overlay:si=0";
    plan.video_stream = 0;
    // Index and place differ on purpose: the filter must get si=1, the place, and not 2, the
    // stream index.
    plan.burn_subtitle = 2;
    plan.burn_position = 1;
    plan.out_dir = "/tmp/o";
    const auto args = ConversionArgs(plan);
    const auto vf = std::find(args.begin(), args.end(), "-vf");
    // The value is read from the argument after the flag, so the test has to stop here when the
    // flag is missing.
    ASSERT_NE(vf, args.end());
    // The width is capped at 1920 without enlarging smaller pictures, and -2 keeps the shape with
    // an even height. The quotes around min() keep its comma from splitting the filter chain.
    EXPECT_EQ(vf[1], "subtitles=filename=" + FilterGraphValue(plan.input) +
                         ":si=1,scale=w='min(iw,1920)':h=-2");
}

TEST(MediaFormatsTest, KeyFramesAndSeeksCountFromTheFileStart) {
    // The data stream starts at 3600 and sets the file's start, while picture and sound begin half
    // a second later. The two starts must not be confused when seeking.
    MediaProbe probe =
        Parse(Report("mpegts",
                     {Timed(Video(0, "mpeg2video"), 3600.5, 10), Timed(Audio(1, "mp2"), 3600.5, 10),
                      Timed(Stream(2, "data", "x"), 3600, 1)},
                     10.5, 3600));
    ConversionPlan plan = PlanConversion(probe, {1, -1});
    plan.first_segment = 3;
    const auto args = ConversionArgs(plan);
    // Gives the argument after a flag, or an empty string when the flag is absent. It suits flags
    // that take a value; -start_at_zero has none and is looked for by itself below.
    const auto at = [&](const std::string& flag) {
        const auto it = std::find(args.begin(), args.end(), flag);
        return it == args.end() ? std::string() : it[1];
    };
    // Segments are 2 s long, so segment 3 begins at 3 * 2 = 6 s of media. The media starts 0.5 s
    // after the file does, and -ss counts from the file's start: 6 + 0.5 = 6.5.
    EXPECT_EQ(at("-ss"), "6.500") << "segment 3 is 6 s after the media's start";
    EXPECT_EQ(at("-force_key_frames"), "expr:gte(t,n_forced*2.000)") << "t counts from -ss";
    EXPECT_NE(std::find(args.begin(), args.end(), "-start_at_zero"), args.end());
}

// ---- real files ----

bool Have(const std::string& tool) {
    // ffmpeg's tools take one dash, the others two.
    const std::string flag = tool.starts_with("ff") ? " -version" : " --version";
    // The shell returns a non-zero status for a command it cannot find, so a missing tool and one
    // that fails both count as absent.
    return std::system((tool + flag + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a command (no shell), its output into log; false when it fails or outlasts a minute.
bool RunTool(const std::vector<std::string>& args, const std::string& log) {
    const pid_t pid = testkit::SpawnLogged(args, log);
    if (pid <= 0) return false;
    int status = -1;
    // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended, which also
    // reaps it. The status is set from then on.
    const bool ended = testkit::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                                          std::chrono::seconds(60));
    // A child that outlasts the wait is killed and then reaped with a blocking wait, so no zombie
    // stays. This must not be done after a normal end: the pid is free by then and may belong to
    // another process.
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    // A process ended by a signal has no exit code, so WIFEXITED is asked before the code is read.
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file that cannot be opened gives an empty string, which suits its use in failure messages.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Returns the first match's first group as a number, or -1 when nothing matches, so a lower bound
// of zero or more fails on missing output. A dot does not match a line break, which keeps a
// pattern with .* within one line of a log.
double Match(const std::string& text, const std::string& pattern) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? std::atof(m[1].str().c_str()) : -1;
}

// GoogleTest makes a new fixture for each test, so each has its own temporary folder, where
// inputs, logs and converted segments go. The usual path is to mux a file with an outside tool,
// probe it, convert it and let ffmpeg or ffprobe judge the result.
class MediaFilesTest : public ::testing::Test {
  protected:
    // A skip inside SetUp also keeps the test's body from running, so a machine without one of the
    // tools skips these tests and does not fail them.
    void SetUp() override {
        for (const char* tool : {"ffmpeg", "ffprobe", "gst-launch-1.0", "mkvmerge"})
            if (!Have(tool)) GTEST_SKIP() << "no " << tool;
    }
    std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }
    // A tool's run with its output in NAME.log, told on failure.
    void Tool(const std::string& name, const std::vector<std::string>& args) {
        // The ASSERT leaves this function and not the test that called it: the failure is recorded
        // and the test goes on.
        ASSERT_TRUE(RunTool(args, Path(name + ".log"))) << ReadAll(Path(name + ".log"));
    }
    // gst-launch-1.0 with the pipeline given as one line of words.
    void Gst(const std::string& name, const std::string& pipeline) {
        // The line is split at white space with no quoting, so each "!" must stand alone and no
        // path may hold a space. No shell sees the words, so "!" needs no escaping.
        std::vector<std::string> args = {"gst-launch-1.0", "-q"};
        std::istringstream words(pipeline);
        for (std::string w; words >> w;) args.push_back(w);
        Tool(name, args);
    }
    MediaProbe Probe(const std::string& file) {
        const std::string out = Path("probe.json");
        // The "file:" prefix makes ffprobe take the rest as a plain path. Without it a name with a
        // colon could be read as a protocol.
        const pid_t pid = testkit::SpawnLogged(ProbeArgs("file:" + file), out);
        int status = -1;
        EXPECT_TRUE(testkit::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                                       std::chrono::seconds(30)));
        const auto probe = ParseProbeJson(ReadAll(out));
        EXPECT_TRUE(probe) << ReadAll(out);
        return probe.value_or(MediaProbe{});
    }
    // Our command for the variant from segment first on into folder NAME; its folder.
    std::string Convert(const std::string& name, const std::string& file, const MediaProbe& probe,
                        const Variant& variant, int first = 0) {
        // The plan comes from the probe and the variant; input, first segment and folder are then
        // filled in by hand. Segments keep their number in the whole film: a run with first 2
        // writes 2.ts as its first file.
        ConversionPlan plan = PlanConversion(probe, variant);
        plan.input = "file:" + file;
        plan.first_segment = first;
        plan.out_dir = Path(name);
        fs::create_directories(plan.out_dir);
        const auto args = ConversionArgs(plan);
        EXPECT_TRUE(RunTool(args, Path(name + ".log"))) << ReadAll(Path(name + ".log"));
        return plan.out_dir;
    }
    // What an ffmpeg or ffprobe run says on its output.
    std::string Say(const std::vector<std::string>& args) {
        // The figures of filters such as idet and astats come on ffmpeg's error output, so the log
        // has to hold that stream too.
        EXPECT_TRUE(RunTool(args, Path("say.log"))) << ReadAll(Path("say.log"));
        return ReadAll(Path("say.log"));
    }
    double FirstVideoTime(const std::string& segment) {
        // One packet time is printed per line, and atof stops at the end of the first, so the
        // result is the first packet's time in the segment.
        return std::atof(Say({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                              "packet=pts_time", "-of", "csv=p=0", segment})
                             .c_str());
    }
    // 10 s of 320x240 H.264 without sound, made by ffmpeg, for mkvmerge to mux with others.
    std::string Picture() {
        const std::string mp4 = Path("picture.mp4");
        // Made once per test and reused after that. At 25 frames a second, -g 25 puts at most one
        // second between key frames.
        if (!fs::exists(mp4))
            Tool("picture", {"ffmpeg", "-hide_banner", "-y", "-f", "lavfi", "-i",
                             "testsrc2=duration=10:size=320x240:rate=25", "-c:v", "libx264",
                             "-preset", "ultrafast", "-g", "25", mp4});
        return mp4;
    }
    testkit::TempDir dir_;
};

TEST_F(MediaFilesTest, InterlacedMpeg2FromGStreamerIsDeinterlaced) {
    const std::string ts = Path("dvb.ts");
    // 200 progressive frames at 50 a second are woven into 100 interlaced ones at 25, about 4 s.
    // The ball moves, so the two fields of a frame differ; with a still picture idet could not
    // tell interlaced from progressive.
    Gst("dvb",
        "videotestsrc num-buffers=200 pattern=ball ! "
        "video/x-raw,width=720,height=576,framerate=50/1,format=I420 ! "
        "interlace field-pattern=1:1 top-field-first=true ! "
        "video/x-raw,width=720,height=576,framerate=25/1 ! mpeg2enc format=3 interlace-mode=1 ! "
        "mpegvideoparse ! mpegtsmux name=m ! filesink location=" +
            ts + " audiotestsrc num-buffers=172 ! audioconvert ! avenc_ac3 ! ac3parse ! m.");
    const MediaProbe probe = Probe(ts);
    EXPECT_EQ(probe.field_order, "tt");
    const WayChoice way = ChooseWay(probe, -1);
    ASSERT_EQ(way.way, PlayWay::kTranscode) << way.why;
    EXPECT_NE(way.why.find("隔行"), std::string::npos) << way.why;
    const std::string out = Convert("dvb", ts, probe, {way.audio_stream, -1});
    const std::string idet = Say({"ffmpeg", "-hide_banner", "-nostats", "-i", out + "/0.ts", "-vf",
                                  "idet", "-an", "-f", "null", "-"});
    const double progressive = Match(idet, "Multi frame detection:.*Progressive: *([0-9]+)");
    const double tff = Match(idet, "Multi frame detection: TFF: *([0-9]+)");
    // The first check catches a report without figures, where Match gives -1, and a segment with
    // hardly any frames. The second wants progressive frames to outnumber top-field-first ones by
    // more than four to one.
    EXPECT_GT(progressive, 10) << idet;
    EXPECT_GT(progressive, 4 * tff) << idet;
}

TEST_F(MediaFilesTest, TheDefaultOfThreeMkvmergeTracksIsHeard) {
    // Three tones far apart, so the sound alone tells which track was converted.
    const std::vector<int> tones = {300, 1200, 4000};
    std::vector<std::string> mux = {"mkvmerge", "-q", "-o", Path("three.mkv"), Picture()};
    for (size_t i = 0; i < tones.size(); ++i) {
        const std::string ac3 = Path("tone" + std::to_string(i) + ".ac3");
        Tool("tone",
             {"ffmpeg", "-hide_banner", "-y", "-f", "lavfi", "-i",
              "sine=frequency=" + std::to_string(tones[i]) + ":duration=10", "-c:a", "ac3", ac3});
        // mkvmerge applies these options to the file named after them, so they must come before
        // it. The 0 before each colon is the track's number inside that file. Only the second
        // track is marked as default.
        mux.insert(mux.end(), {"--language", "0:" + std::string(i == 1 ? "chi" : "eng"),
                               "--default-track-flag", i == 1 ? "0:1" : "0:0", ac3});
    }
    Tool("mkvmerge", mux);
    const MediaProbe probe = Probe(Path("three.mkv"));
    ASSERT_EQ(probe.audio.size(), 3u);
    const WayChoice way = ChooseWay(probe, -1);
    EXPECT_EQ(way.way, PlayWay::kRemux);
    EXPECT_EQ(way.audio_stream, probe.audio[1].stream);
    const std::string out = Convert("three", Path("three.mkv"), probe, {way.audio_stream, -1});
    // A tone crosses zero twice a period.
    const std::string stats = Say({"ffmpeg", "-hide_banner", "-nostats", "-i", out + "/0.ts", "-af",
                                   "astats=measure_overall=none", "-f", "null", "-"});
    // The rate is crossings per sample: 1200 Hz gives 2400 a second, and 2400 / 48000 = 0.05.
    // Turned back, 0.05 * 48000 / 2 = 1200. The 10 percent allowed is far less than the distance
    // to 300 or 4000.
    const double rate = Match(stats, "Zero crossings rate: ([0-9.]+)");
    EXPECT_NEAR(rate * 48000 / 2, tones[1], tones[1] * 0.1) << stats;
}

// One VobSub picture: a filled box over x 60..259, y 150..209 from 0.5 s to about 4.5 s, as a
// DVD's subpicture unit in an MPEG-PS packet, and the index that describes it.
void WriteVobSub(const std::string& base) {
    // The unit is a 4-byte header, the picture's lines, then two control blocks. The header is
    // left zero here and filled in at the end, when the sizes are known.
    std::string spu(4, '\0');
    // The explicit length 2 is needed because the string begins with a zero byte. 30 lines serve a
    // box 60 high, as each field takes half of its lines.
    for (int line = 0; line < 30; ++line) spu += std::string("\x00\x01", 2);  // to line end
    const auto be16 = [](std::string& s, size_t at, int v) {
        s[at] = static_cast<char>(v >> 8);
        s[at + 1] = static_cast<char>(v & 0xff);
    };
    // The first control block starts at 4 + 30 * 2 = 64. It is 24 bytes long (4 + 7 + 6 + 7), so
    // the second starts at 88; a change to its commands must change the 24 as well.
    const int first = static_cast<int>(spu.size()), second = first + 24;
    std::string control(4, '\0');
    be16(control, 2, second);
    const int x1 = 60, x2 = 259, y1 = 150, y2 = 209;
    control += std::string("\x03\x00\x10\x04\x00\xf0\x05", 7);
    // Each pair of 12-bit coordinates is packed into three bytes. For x, 60 and 259 (0x03c and
    // 0x103) give 03 c1 03; for y, 150 and 209 (0x096 and 0x0d1) give 09 60 d1.
    for (int b : {x1 >> 4, ((x1 & 15) << 4) | (x2 >> 8), x2 & 255, y1 >> 4,
                  ((y1 & 15) << 4) | (y2 >> 8), y2 & 255})
        control += static_cast<char>(b);
    control += std::string("\x06\x00\x04\x00\x04\x01\xff", 7);
    std::string stop(4, '\0');
    // 350 * 1024 / 90000 is about 3.98 s after the start at 0.5 s, so the box goes at about 4.48
    // s.
    be16(stop, 0, 350);  // in 1024/90000 s
    // The last block gives its own offset as the next one, which ends the chain.
    be16(stop, 2, second);
    stop += std::string("\x02\xff", 2);
    spu += control + stop;
    be16(spu, 0, static_cast<int>(spu.size()));
    be16(spu, 2, first);
    const long long pts = 45000;  // 0.5 s
    std::string pes("\x00\x00\x01\xbd\x00\x00\x81\x80\x05", 9);
    // The 33-bit time is split into 3, 15 and 15 bits, with a marker bit of 1 after each part.
    // 45000 comes out as 21 00 03 5f 91.
    for (int b : {static_cast<int>(0x21 | ((pts >> 29) & 0x0e)), static_cast<int>(pts >> 22) & 255,
                  static_cast<int>(((pts >> 14) & 0xfe) | 1), static_cast<int>(pts >> 7) & 255,
                  static_cast<int>(((pts << 1) & 0xfe) | 1)})
        pes += static_cast<char>(b);
    pes += '\x20';
    pes += spu;
    // The length counts what follows the packet's first six bytes, so it can be set only once the
    // whole unit is in.
    be16(pes, 4, static_cast<int>(pes.size() - 6));
    std::ofstream(base + ".sub", std::ios::binary)
        << std::string("\x00\x00\x01\xba\x44\x00\x04\x00\x04\x01\x01\x89\xc3\xf8", 14) << pes;
    // The index has to agree with the packet: the same 0.5 s, and position 0, as the .sub file
    // holds a single picture. The size matches the 320x240 film, so the box is not scaled.
    std::ofstream(base + ".idx")
        << "# VobSub index file, v7 (do not modify this line!)\nsize: 320x240\n"
           "palette: 000000, ffffff, 808080, 000000, 000000, 000000, 000000, 000000, 000000, "
           "000000, 000000, 000000, 000000, 000000, 000000, 000000\n"
           "id: en, index: 0\ntimestamp: 00:00:00:500, filepos: 000000000\n";
}

TEST_F(MediaFilesTest, BitmapAndStyledSubtitlesAreBurnedIn) {
    WriteVobSub(Path("box"));
    // The same box drawn by libass, from a file whose name would break an unescaped graph.
    std::ofstream(Path("box.ass"))
        << "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n[V4+ Styles]\n"
           "Format: Name, Fontname, Fontsize, PrimaryColour, Outline, Shadow, Alignment\n"
           "Style: Default,Arial,20,&H00FFFFFF,0,0,7\n\n[Events]\n"
           "Format: Layer, Start, End, Style, Text\n"
           "Dialogue: 0,0:00:00.50,0:00:04.50,Default,{\\pos(60,150)\\p1}m 0 0 l 200 0 200 60 0 "
           "60{\\p0}\n";
    const std::string mkv = Path("x'y:z,w[1];2\\3=.mkv");
    Tool("mkvmerge", {"mkvmerge", "-q", "-o", mkv, Picture(), Path("box.idx"), Path("box.ass")});
    const MediaProbe probe = Probe(mkv);
    ASSERT_EQ(probe.subtitles.size(), 2u);
    EXPECT_EQ(probe.subtitles[0].codec, "dvd_subtitle");
    const Json subs = Json::parse(InfoJson("/hls/k", probe, -1))["subtitles"];
    // Two tracks make three entries: the ASS as text, then the bitmap and the ASS to burn in.
    // Entry 1 is thus the bitmap, and its folder is ans1 as the film has no sound and the subtitle
    // is stream 1.
    ASSERT_EQ(subs.size(), 3u) << subs.dump();
    EXPECT_EQ(subs[1].value("playlist", ""), "/hls/k/ans1/index.m3u8");
    const auto frame = [&](const std::string& name, int burn) {
        const std::string out = Convert(name, mkv, probe, {-1, burn});
        const std::string png = Path(name + ".png");
        // Segment 1 covers 2 to 4 s, and one second into it is about 3 s of film, well inside the
        // box's 0.5 to 4.5 s.
        Say({"ffmpeg", "-hide_banner", "-y", "-i", out + "/1.ts", "-ss", "1", "-frames:v", "1",
             png});
        return png;
    };
    const std::string plain = frame("plain", -1);
    for (const auto& s : probe.subtitles) {
        const std::string burned = frame("burn" + std::to_string(s.stream), s.stream);
        // The mean brightness of the difference is measured over the whole picture. The box is 200
        // * 60 of 320 * 240 pixels, so a mean of 8 needs a difference of about 51 inside it.
        const std::string diff =
            Say({"ffmpeg", "-hide_banner", "-i", plain, "-i", burned, "-filter_complex",
                 "blend=all_mode=difference,signalstats,metadata=print:key=lavfi.signalstats.YAVG",
                 "-f", "null", "-"});
        // The box covers a sixth of the picture; encoding alone differs by about one.
        EXPECT_GT(Match(diff, "YAVG=([0-9.]+)"), 8) << s.codec << diff;
    }
}

TEST_F(MediaFilesTest, ATsStartingAt3600LinesUpAcrossRuns) {
    const std::string ts = Path("late.ts");
    Gst("late",
        "videotestsrc num-buffers=250 ! video/x-raw,width=352,height=288,framerate=25/1 ! "
        "mpeg2enc format=3 ! mpegvideoparse ! mpegtsmux name=m ! filesink location=" +
            ts + " audiotestsrc num-buffers=430 ! audioconvert ! avenc_mp2 ! mpegaudioparse ! m.");
    const MediaProbe probe = Probe(ts);
    EXPECT_NEAR(probe.start_time, 3600, 1);
    EXPECT_NEAR(probe.duration, 10, 0.3);
    const WayChoice way = ChooseWay(probe, -1);
    ASSERT_EQ(way.way, PlayWay::kTranscode);
    // The same file is converted twice, from the start and from segment 2. A player may get
    // segments of both runs in one playlist, so equal numbers must carry equal times.
    const std::string whole = Convert("whole", ts, probe, {way.audio_stream, -1});
    const std::string seek = Convert("seek", ts, probe, {way.audio_stream, -1}, 2);
    // Times are compared with the first segment of the whole run, so an offset that the output
    // format adds does not matter. Segment 2 must then lie at 4 s and segment 3 at 6 s.
    const double zero = FirstVideoTime(whole + "/0.ts");
    EXPECT_NEAR(FirstVideoTime(whole + "/2.ts") - zero, 4, 0.05);
    // A seek starts at the first picture MPEG-2 can decode there, a few frames late at most.
    EXPECT_NEAR(FirstVideoTime(seek + "/2.ts") - zero, 4, 0.2) << "a run after a seek";
    EXPECT_NEAR(FirstVideoTime(seek + "/3.ts") - zero, 6, 0.2);
}

TEST_F(MediaFilesTest, AsfmuxWmvHasItsLengthAndPicture) {
    const std::string wmv = Path("g.wmv");
    Gst("wmv",
        "videotestsrc num-buffers=250 ! video/x-raw,width=320,height=240,framerate=25/1 ! "
        "avenc_wmv2 ! asfmux name=m ! filesink location=" +
            wmv + " audiotestsrc num-buffers=430 ! audioconvert ! avenc_wmav2 ! m.");
    const MediaProbe probe = Probe(wmv);
    EXPECT_NEAR(probe.duration, 10, 0.3);
    const WayChoice way = ChooseWay(probe, -1);
    ASSERT_EQ(way.way, PlayWay::kTranscode) << way.reason;
    // Starting at segment 1 makes the command seek, which brings the video's separate clock into
    // play as well as the plain conversion.
    const std::string out = Convert("wmv", wmv, probe, {way.audio_stream, -1}, 1);
    const std::string streams =
        Say({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,width,start_time", "-of",
             "csv=p=0", out + "/1.ts"});
    // A sound stream has no width, so its line goes straight from type to start time and needs a
    // pattern of its own below.
    EXPECT_GT(Match(streams, "video,([0-9]+)"), 0) << streams;
    // Picture and sound side by side.
    const double video = Match(streams, "video,[0-9]+,([0-9.]+)");
    const double audio = Match(streams, "audio,([0-9.]+)");
    // Without this check, two missing times would both be -1 and pass as equal in the next one.
    EXPECT_GT(video, 0) << streams;
    EXPECT_NEAR(video, audio, 0.2) << streams;
}

}  // namespace
}  // namespace xl::cloud::testing
