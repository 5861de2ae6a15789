// The media center against the real ffmpeg: how each kind of file plays, segments made from
// anywhere in the file, audio tracks and subtitles, bad input, the cap and a killed service.
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "cloud/media/hls_plan.h"
#include "cloud/media/media_probe.h"
#include "cloud/media/play_way.h"
#include "cloud_fixture.h"
#include "http_origins.h"
#include "platform/percent.h"
#include "testkit/spawn.h"
#include "testkit/wait.h"

namespace xl::cloud::testing {
namespace {

namespace fs = std::filesystem;

// True when the shell command exits with 0; its output is thrown away. Paths are pasted in
// unquoted, so they must hold no blanks or shell signs.
bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns what the command printed on standard output, or an empty string if no pipe opens.
// Standard error is included only when the command redirects it with 2>&1.
std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// 8 s of test picture with a key frame each second; tone on the first audio track.
const std::string kPicture =
    "-f lavfi -i testsrc2=duration=8:size=320x240:rate=25 -f lavfi -i "
    "sine=duration=8:frequency=440";

struct Made {
    std::string file;
    std::string args;  // codecs and extras after the inputs
};

// The library every test reads, made once.
class Library {
  public:
    // The static is built on the first call and destroyed at exit, so the files are made once per
    // process, and not at all when SetUp skips first. The process id in the folder name keeps test
    // processes running side by side apart.
    static const fs::path& Dir() {
        static Library library;
        return library.dir_;
    }

  private:
    ~Library() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    Library() {
        dir_ = fs::temp_directory_path() / ("xl-media-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "剧");
        const std::vector<Made> files = {
            {"mp4_h264_aac.mp4", kPicture + " -c:v libx264 -preset ultrafast -g 25 -c:a aac"},
            {"mkv_h264_ac3.mkv",
             kPicture + " -f lavfi -i anullsrc=r=44100:cl=mono -t 8 -map 0 -map 1 -map 2 "
                        "-c:v libx264 -preset ultrafast -g 25 -c:a ac3 -metadata:s:a:0 "
                        "language=chi -metadata:s:a:1 language=eng"},
            {"avi_mpeg4_mp3.avi", kPicture + " -c:v mpeg4 -g 25 -c:a libmp3lame"},
            {"mkv_hevc_aac.mkv", kPicture + " -c:v libx265 -preset ultrafast -x265-params "
                                            "log-level=none:keyint=25 -c:a aac"},
        };
        for (const auto& f : files)
            Shell("ffmpeg -hide_banner -y " + f.args + " " + (dir_ / f.file).string());
        std::ofstream(dir_ / "random.mkv") << std::string(200000, 'x') << "\x1a\x45\xdf\xa3junk";
        const auto mp4 = dir_ / "mp4_h264_aac.mp4";
        fs::copy_file(mp4, dir_ / "truncated.mp4");
        fs::resize_file(dir_ / "truncated.mp4", fs::file_size(mp4) / 3);
        // A film with an inner ASS track, and a folder with a GBK subtitle beside its video.
        std::ofstream(dir_ / "s.srt") << "1\n00:00:01,000 --> 00:00:04,000\n外挂字幕测试\n";
        Shell("iconv -f UTF-8 -t GBK " + (dir_ / "s.srt").string() + " -o " +
              (dir_ / "剧" / "第1集.srt").string());
        Shell("ffmpeg -hide_banner -y " + kPicture + " -i " + (dir_ / "s.srt").string() +
              " -map 0 -map 1 -map 2 -c:v libx264 -preset ultrafast -g 25 -c:a aac -c:s ass " +
              (dir_ / "inner_ass.mkv").string());
        fs::copy_file(mp4, dir_ / "剧" / "第1集.mp4");
        // Noise: its first segment takes megabytes, more than a trickling server sends in time.
        Shell(
            "ffmpeg -hide_banner -y -f lavfi -i 'nullsrc=s=320x240:d=4,geq=random(1)*255:128:128' "
            "-c:v mpeg4 -q:v 1 " +
            (dir_ / "noise.avi").string());
        // Converts for a while: the cap is reached while it runs.
        Shell(
            "ffmpeg -hide_banner -y -f lavfi -i testsrc2=duration=300:size=320x240:rate=25 "
            "-c:v mpeg4 -q:v 20 " +
            (dir_ / "long.avi").string());
        fs::remove(dir_ / "s.srt");
    }
    fs::path dir_;
};

class MediaConvertTest : public CloudTest {
  protected:
    void SetUp() override {
        // The skip comes before Library::Dir(), which needs ffmpeg to make its files. library_dir
        // is set before Start() because the service takes its settings from config_.
        if (!Shell("ffmpeg -version") || !Shell("ffprobe -version")) GTEST_SKIP() << "no ffmpeg";
        config_.library_dir = Library::Dir().string();
        Start();
    }
    std::string Src(const std::string& item, int index = 0) {
        return "/media/" + Item(item).info_hash + "/" + std::to_string(index);
    }
    // An audio of -1 leaves the parameter out and the choice to the service. src goes into the
    // query as given, so a caller must escape one that has its own query. A body that is not JSON
    // gives a discarded value instead of an exception.
    nlohmann::json Info(const std::string& src, int audio = -1) {
        const Answer a = Fetch(Web("/media-info.json?src=" + src) +
                               (audio >= 0 ? "&audio=" + std::to_string(audio) : ""));
        EXPECT_EQ(a.status, 200) << src;
        return nlohmann::json::parse(a.body, nullptr, false);
    }
    // The segment's bytes saved to a file ffprobe and ffmpeg can read.
    std::string Segment(const nlohmann::json& info, int n) {
        // Segments lie beside their playlist: /p/list.m3u8 with n = 1 gives /p/1.ts. The saved
        // file is named by n alone, so a later call with the same n overwrites it, and a caller
        // must read it before that.
        const std::string playlist = info.value("playlist", "");
        const std::string base = playlist.substr(0, playlist.rfind('/') + 1);
        const Answer a = Fetch(Web(base + std::to_string(n) + ".ts"));
        EXPECT_EQ(a.status, 200) << base << n;
        const std::string path = (data_.path() / ("seg" + std::to_string(n) + ".ts")).string();
        std::ofstream(path, std::ios::binary) << a.body;
        return path;
    }
};

TEST(MediaPlanTest, PlaylistCoversTheWholeDuration) {
    EXPECT_EQ(SegmentCount(0), 0);
    // With segments of 2 seconds, 8 seconds make exactly 4, and 8.02 need a fifth for the
    // remaining 0.02. For 8.5 the segments 0 to 3 are full and number 4 lasts 0.5, followed by the
    // end mark.
    EXPECT_EQ(SegmentCount(8), 4);
    EXPECT_EQ(SegmentCount(8.02), 5);
    const std::string m3u8 = VodPlaylist(8.5);
    EXPECT_NE(m3u8.find("#EXTINF:0.500,\n4.ts\n#EXT-X-ENDLIST\n"), std::string::npos) << m3u8;
    EXPECT_NE(m3u8.find("#EXT-X-PLAYLIST-TYPE:VOD"), std::string::npos);
}

TEST(MediaPlanTest, WayFollowsWhatTheEngineDecodes) {
    struct Case {
        std::string container, video, pix, audio;
        int w;
        double fps;
        PlayWay way;
    };
    // Direct play needs a fitting container, picture and sound. A picture that fits, in a
    // container or with sound that does not, is remuxed; other pictures are transcoded, 10-bit
    // h264 among them. The last two rows get no way because of their width and frame rate.
    const std::vector<Case> cases = {
        {"mov,mp4,m4a,3gp,3g2,mj2", "h264", "yuv420p", "aac", 320, 25, PlayWay::kDirect},
        {"matroska,webm", "vp9", "yuv420p", "opus", 320, 25, PlayWay::kDirect},
        {"matroska,webm", "h264", "yuv420p", "ac3", 320, 25, PlayWay::kRemux},
        {"matroska,webm", "h264", "yuv420p", "flac", 320, 25, PlayWay::kRemux},
        {"flv", "h264", "yuv420p", "aac", 320, 25, PlayWay::kRemux},
        {"matroska,webm", "h264", "yuv420p10le", "aac", 320, 25, PlayWay::kTranscode},
        {"matroska,webm", "hevc", "yuv420p", "aac", 320, 25, PlayWay::kTranscode},
        {"avi", "mpeg4", "yuv420p", "mp3", 320, 25, PlayWay::kTranscode},
        {"rm", "rv40", "yuv420p", "cook", 320, 25, PlayWay::kTranscode},
        {"matroska,webm", "hevc", "yuv420p", "aac", 100000, 25, PlayWay::kNone},
        {"matroska,webm", "h264", "yuv420p", "aac", 320, 5000, PlayWay::kNone},
    };
    for (const auto& c : cases) {
        MediaProbe p;
        p.container = c.container;
        p.duration = 60;
        p.video_stream = 0;
        p.video_codec = c.video;
        p.pix_fmt = c.pix;
        p.width = c.w;
        p.height = 240;
        p.fps = c.fps;
        p.audio.push_back({1, c.audio, 2, "", "", true});
        EXPECT_EQ(ChooseWay(p, -1).way, c.way) << c.container << " " << c.video << " " << c.audio;
    }
    MediaProbe two;
    two.container = "matroska,webm";
    two.duration = 60;
    two.video_stream = 0;
    two.video_codec = "h264";
    two.width = 320;
    two.height = 240;
    two.audio = {{1, "aac", 2, "chi", "", true}, {2, "aac", 2, "eng", "", false}};
    EXPECT_EQ(ChooseWay(two, 0).way, PlayWay::kDirect);
    const WayChoice second = ChooseWay(two, 1);
    EXPECT_EQ(second.way, PlayWay::kRemux) << "the engine plays only the default track";
    // A track is chosen by its place in the audio list, but the result names the stream number in
    // the file: place 1 gives stream 2, because stream 0 is the picture and stream 1 the first
    // track.
    EXPECT_EQ(second.audio_stream, 2);
    EXPECT_EQ(ChooseWay(MediaProbe{}, -1).way, PlayWay::kNone);
    EXPECT_FALSE(ParseProbeJson("not json"));
    EXPECT_FALSE(ParseProbeJson("{\"streams\": 3}"));
}

TEST_F(MediaConvertTest, EachFileGetsItsWayOrAPlainReason) {
    struct Case {
        std::string item;
        std::string way;
    };
    for (const Case& c :
         {Case{"mp4_h264_aac.mp4", "direct"}, Case{"mkv_h264_ac3.mkv", "remux"},
          Case{"avi_mpeg4_mp3.avi", "transcode"}, Case{"mkv_hevc_aac.mkv", "transcode"},
          Case{"random.mkv", "none"}, Case{"truncated.mp4", "none"}}) {
        const auto info = Info(Src(c.item));
        EXPECT_EQ(info.value("way", ""), c.way) << c.item << " " << info.dump();
        if (c.way == "none") {
            EXPECT_EQ(info.value("state", ""), "error");
            EXPECT_FALSE(info.value("message", "").empty());
        }
    }
    // What the service learnt is kept: a new service decides from its data folder.
    service_.reset();
    Start();
    EXPECT_EQ(Info(Src("avi_mpeg4_mp3.avi")).value("way", ""), "transcode");
    // src takes the service's own addresses, such as /media/ and /http-media; a file path of the
    // host or a foreign address is a bad request.
    EXPECT_EQ(Fetch(Web("/media-info.json?src=/etc/passwd")).status, 400);
    EXPECT_EQ(Fetch(Web("/media-info.json?src=http://10.0.0.1/x")).status, 400);
}

TEST_F(MediaConvertTest, SegmentsComeFromAnywhereInTheFileAndLineUp) {
    const auto start = [](const std::string& path) {
        return std::atof(Capture("ffprobe -v error -select_streams v -show_entries "
                                 "packet=pts_time -of csv=p=0 " +
                                 path + " | head -n1")
                             .c_str());
    };
    // Copied video too: its run from segment 2 starts where a run from the start has it. The
    // track is named, as a switch does, so no conversion starts at segment 0 on its own.
    const auto remux = Info(Src("mkv_h264_ac3.mkv"), 0);
    ASSERT_EQ(remux.value("way", ""), "remux");
    const std::string later = Segment(remux, 2);
    Segment(remux, 0);  // a run from the start, which makes segment 1 next
    const std::string earlier = Segment(remux, 1);
    EXPECT_NEAR(start(later) - start(earlier), kSegmentSeconds, 0.1);
    const auto info = Info(Src("avi_mpeg4_mp3.avi"), 0);
    ASSERT_EQ(info.value("way", ""), "transcode");
    // The end first, as a player seeking far ahead asks; then the start.
    const std::string last = Segment(info, 1);
    const std::string first = Segment(info, 0);
    EXPECT_NEAR(start(last) - start(first), kSegmentSeconds, 0.1);
    const std::string codecs =
        Capture("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + last);
    EXPECT_NE(codecs.find("h264"), std::string::npos) << codecs;
    EXPECT_NE(codecs.find("aac"), std::string::npos) << codecs;
    const Answer status = Fetch(Web("/conversions.json"));
    EXPECT_NE(status.body.find("\"way\":\"transcode\""), std::string::npos) << status.body;
    EXPECT_EQ(Fetch(Web(info.value("playlist", "").substr(0, 48) + "/999.ts")).status, 404);
}

// The page asks for segment 0 right after it learns how a file plays: its conversion starts
// with that answer, and segment 0 then comes from that one conversion. A file played
// directly starts none.
TEST_F(MediaConvertTest, TheFirstSegmentIsUnderWayOnceTheWayIsKnown) {
    const auto status = [&] {
        return nlohmann::json::parse(Fetch(Web("/conversions.json")).body, nullptr, false);
    };
    ASSERT_EQ(Info(Src("mp4_h264_aac.mp4")).value("way", ""), "direct");
    const auto info = Info(Src("mkv_h264_ac3.mkv"));
    ASSERT_EQ(info.value("way", ""), "remux");
    EXPECT_TRUE(testkit::WaitUntil([&] { return status().value("started", 0) == 1; },
                                   std::chrono::seconds(20)))
        << status().dump();
    EXPECT_FALSE(Segment(info, 0).empty());
    EXPECT_EQ(status().value("started", 0), 1) << status().dump();
}

TEST_F(MediaConvertTest, TheChosenAudioTrackIsTheOneHeard) {
    const std::string src = Src("mkv_h264_ac3.mkv");
    const auto loudness = [&](int audio) {
        const auto info = Info(src, audio);
        EXPECT_EQ(info.value("way", ""), "remux");
        // volumedetect reports through ffmpeg's log on standard error, hence the 2>&1 for Capture.
        // The segment is measured at once, before the call for the other track saves its own
        // segment 0 over it.
        const std::string out = Capture("ffmpeg -hide_banner -nostats -i " + Segment(info, 0) +
                                        " -af volumedetect -f null - 2>&1");
        std::smatch m;
        std::regex_search(out, m, std::regex("mean_volume: (-?[0-9.]+) dB"));
        return m.empty() ? 0.0 : std::atof(m[1].str().c_str());
    };
    EXPECT_GT(loudness(0), -40) << "the tone";
    EXPECT_LT(loudness(1), -80) << "the silent track";
}

TEST_F(MediaConvertTest, SubtitlesInsideAndBesideBecomeWebVtt) {
    const auto info = Info(Src("inner_ass.mkv"));
    // The plain text track first; the same track with its styles, burned in, after it.
    ASSERT_EQ(info["subtitles"].size(), 2u) << info.dump();
    EXPECT_TRUE(info["subtitles"][1].value("burn", false)) << info.dump();
    // The styled one plays as a stream of its own, transcoded with the text drawn in.
    const std::string burned = info["subtitles"][1].value("playlist", "");
    ASSERT_TRUE(burned.ends_with("s2/index.m3u8")) << burned;
    EXPECT_EQ(Fetch(Web(burned)).status, 200);
    EXPECT_EQ(Fetch(Web(burned.substr(0, burned.rfind('/') + 1) + "0.ts")).status, 200);
    EXPECT_EQ(Fetch(Web(burned.substr(0, burned.rfind('s')) + "s9/0.ts")).status, 404)
        << "a subtitle the file does not have";
    const Answer inner = Fetch(Web(info["subtitles"][0].value("url", "")));
    EXPECT_EQ(inner.status, 200);
    EXPECT_NE(inner.body.find("外挂字幕测试"), std::string::npos) << inner.body;
    EXPECT_NE(inner.body.find("00:01.0"), std::string::npos) << inner.body;
    // The play page names the GBK file beside the episode; it arrives as UTF-8.
    const LibraryItem& folder = Item("剧");
    const Answer page = Fetch(PlayAddress("bt://" + folder.info_hash + "/0"));
    EXPECT_NE(page.body.find("data-subs"), std::string::npos);
    // A swarm page that learns its files late asks the same list.
    const Answer list = Fetch(Web("/subtitle-files/" + folder.info_hash + "/0"));
    EXPECT_NE(list.body.find("第1集.srt"), std::string::npos) << list.body;
    int srt = -1;
    for (const auto& f : folder.files)
        if (f.name.ends_with(".srt")) srt = f.index;
    const Answer beside = Fetch(Web("/subtitle.vtt?src=/media/" + folder.info_hash + "/" +
                                    std::to_string(srt) + "&name=x.srt"));
    EXPECT_EQ(beside.status, 200);
    EXPECT_NE(beside.body.find("外挂字幕测试"), std::string::npos) << beside.body;
}

// A direct link the engine cannot play is fetched by the service and converted; one it plays
// stays the browser's.
TEST_F(MediaConvertTest, DirectLinksConvertThroughTheService) {
    if (!Installed("nginx")) GTEST_SKIP() << "no nginx";
    const auto origin =
        HttpOrigin::Nginx(Library::Dir().string(), (data_.path() / "nginx").string());
    ASSERT_GT(origin->Port(), 0);
    struct Case {
        std::string file, way;
    };
    for (const Case& c :
         {Case{"avi_mpeg4_mp3.avi", "transcode"}, Case{"mp4_h264_aac.mp4", "direct"}}) {
        const Answer page = Fetch(PlayAddress(origin->Url(c.file)));
        const std::string probe = TextBetween(page.body, "data-probe=\"", "\"");
        ASSERT_TRUE(probe.starts_with("/http-media?u=")) << probe;
        std::string src;
        // Undoes the HTML escaping of the attribute: at "&amp;" one & is added and i moves 4 on,
        // and the loop's own step passes the fifth character.
        for (size_t i = 0; i < probe.size(); ++i)
            src += probe.compare(i, 5, "&amp;") == 0 ? (i += 4, '&') : probe[i];
        // src has a query of its own, so it is escaped whole; otherwise an & in it would end the
        // src parameter of the outer request.
        const auto info = Info(PercentEscape(src, IsUnreserved));
        EXPECT_EQ(info.value("way", ""), c.way) << c.file << " " << info.dump();
        if (c.way != "direct") Segment(info, 1);
    }
}

class MediaCapTest : public MediaConvertTest {
  protected:
    void SetUp() override {
        // Must be set before the base SetUp runs, because that starts the service with config_.
        config_.max_transcodes = 1;
        MediaConvertTest::SetUp();
    }
};

// Past the cap a conversion nobody waits on gives way; only when every slot serves a waiting
// viewer is the next one told the service is busy. The first viewer's source trickles after
// its head, so its viewer waits as long as the test needs.
TEST_F(MediaCapTest, PastTheCapOnlyWaitingViewersKeepTheirSlot) {
    if (!Installed("nginx")) GTEST_SKIP() << "no nginx";
    const auto origin =
        HttpOrigin::Nginx(Library::Dir().string(), (data_.path() / "nginx").string(),
                          "location /slow/ { alias " + Library::Dir().string() +
                              "/; limit_rate_after 400k; limit_rate 2k; }");
    ASSERT_GT(origin->Port(), 0);
    const auto waited = Info(
        PercentEscape("/http-media?u=" + PercentEscape(origin->Url("slow/noise.avi"), IsUnreserved),
                      IsUnreserved));
    const auto other = Info(Src("mkv_hevc_aac.mkv"));
    const std::string slow = waited.value("playlist", "");
    ASSERT_FALSE(slow.empty()) << waited.dump();
    std::thread stuck([&] { Fetch(Web(slow.substr(0, slow.rfind('/') + 1) + "0.ts")); });
    ASSERT_TRUE(testkit::WaitUntil(
        [&] {
            const auto status =
                nlohmann::json::parse(Fetch(Web("/conversions.json")).body, nullptr, false);
            for (const auto& c : status.value("conversions", nlohmann::json::array()))
                if (c.value("file", "").starts_with("/http-media")) return true;
            return false;
        },
        std::chrono::seconds(30)));
    const std::string playlist = other.value("playlist", "");
    const Answer busy = Fetch(Web(playlist.substr(0, playlist.rfind('/') + 1) + "0.ts"));
    EXPECT_EQ(busy.status, 503);
    EXPECT_NE(busy.body.find("云端正忙"), std::string::npos) << busy.body;
    service_.reset();  // answers the stuck viewer
    stuck.join();
}

class MediaCacheTest : public MediaConvertTest {
  protected:
    void SetUp() override {
        config_.transcode_cache = 1 << 20;
        MediaConvertTest::SetUp();
    }
    // Finished segments and those being written.
    std::uintmax_t SegmentBytes() const {
        std::uintmax_t total = 0;
        std::error_code ec;
        for (const auto& e :
             fs::recursive_directory_iterator(data_.path() / "data" / "media", ec)) {
            const std::string name = e.path().filename().string();
            if (name.ends_with(".ts") || name.ends_with(".ts.tmp")) total += e.file_size(ec);
        }
        return total;
    }
};

// Every core busy, so ffmpeg writes a lot between two looks of a slow supervisor: near its cap
// the cache holds the conversion just ahead of its player instead of letting it write past the
// cap or throwing its work away, and lets it go on as the player catches up.
TEST_F(MediaCacheTest, UnderLoadAConversionNearTheCapIsHeldAndGoesOn) {
    std::vector<pid_t> hogs;
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
        hogs.push_back(testkit::SpawnLogged({"sh", "-c", "while :; do :; done"}, "/dev/null"));
    const auto info = Info(Src("long.avi"));
    Segment(info, 0);
    std::uintmax_t most = 0;
    nlohmann::json held;
    const auto look = [&] {
        most = std::max(most, SegmentBytes());
        const auto status =
            nlohmann::json::parse(Fetch(Web("/conversions.json")).body, nullptr, false);
        const auto list =
            status.is_object() ? status.value("conversions", nlohmann::json()) : nlohmann::json();
        if (!list.is_array() || list.empty()) return false;
        held = list[0];
        return held.value("paused", false);
    };
    EXPECT_TRUE(testkit::WaitUntil(look, std::chrono::seconds(90))) << held.dump();
    // The player goes on: the next segments are there or made at once, and the conversion
    // that was held makes the ones after them.
    for (int n = 1; n < 40; ++n) {
        Segment(info, n);
        most = std::max(most, SegmentBytes());
    }
    const auto status = nlohmann::json::parse(Fetch(Web("/conversions.json")).body, nullptr, false);
    EXPECT_EQ(status.value("started", 0), 1)
        << "held, never stopped and started again: " << status.dump();
    for (const pid_t hog : hogs) ::kill(hog, SIGKILL);
    for (const pid_t hog : hogs) ::waitpid(hog, nullptr, 0);
    EXPECT_LE(most, config_.transcode_cache);
}

class MediaViewersTest : public MediaConvertTest {
  protected:
    void SetUp() override {
        config_.max_transcodes = 3;
        MediaConvertTest::SetUp();
    }
};

// Three viewers of one transcoded film at its start, middle and end, each fetching segments one
// after another as a player does, all at once: each gets every segment, conversions never
// exceed the cap, and a segment made once is answered to a second viewer from the cache.
TEST_F(MediaViewersTest, ViewersAnywhereInOneFileGetEverySegment) {
    const auto info = Info(Src("long.avi"));
    ASSERT_EQ(info.value("way", ""), "transcode");
    const std::string playlist = info.value("playlist", "");
    const std::string base = playlist.substr(0, playlist.rfind('/') + 1);
    std::atomic<int> most_running{0};
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        while (!done) {
            const auto s =
                nlohmann::json::parse(Fetch(Web("/conversions.json")).body, nullptr, false);
            if (s.is_object()) most_running = std::max(most_running.load(), s.value("running", 0));
        }
    });
    std::vector<std::thread> viewers;
    std::vector<std::vector<int>> statuses(3);
    const int starts[] = {0, 70, 140};
    for (int v = 0; v < 3; ++v)
        viewers.emplace_back([&, v] {
            for (int n = starts[v]; n < starts[v] + 6; ++n)
                statuses[v].push_back(Fetch(Web(base + std::to_string(n) + ".ts")).status);
        });
    for (auto& t : viewers) t.join();
    done = true;
    sampler.join();
    for (int v = 0; v < 3; ++v)
        EXPECT_EQ(statuses[v], std::vector<int>(6, 200)) << "viewer from " << starts[v];
    EXPECT_LE(most_running.load(), config_.max_transcodes);
    const auto before = nlohmann::json::parse(Fetch(Web("/conversions.json")).body);
    // The middle again, as a second viewer would: cached, no new conversion.
    for (int n = 70; n < 73; ++n)
        EXPECT_EQ(Fetch(Web(base + std::to_string(n) + ".ts")).status, 200);
    const auto after = nlohmann::json::parse(Fetch(Web("/conversions.json")).body);
    EXPECT_EQ(after.value("started", 0), before.value("started", 0)) << after.dump();
    // A client asking every segment at once waits for a bounded number; the others are told to
    // come back, and another viewer still gets its segment.
    std::vector<std::thread> greedy;
    std::atomic<int> refused{0};
    for (int n = 20; n < 60; ++n)
        greedy.emplace_back([&, n] {
            if (Fetch(Web(base + std::to_string(n) + ".ts")).status == 503) ++refused;
        });
    for (auto& t : greedy) t.join();
    EXPECT_GT(refused.load(), 0);
    EXPECT_EQ(Fetch(Web(base + "100.ts")).status, 200);
}

// Children of a service killed with SIGKILL die with it.
TEST(MediaChildrenTest, KilledServiceLeavesNoConverter) {
    if (!Shell("ffmpeg -version") || !Shell("pgrep --version"))
        GTEST_SKIP() << "no ffmpeg or pgrep";
    testkit::TempDir dir;
    const fs::path lib = dir.path() / "lib";
    fs::create_directories(lib);
    // Long enough that its conversion still runs when the service dies.
    ASSERT_TRUE(
        Shell("ffmpeg -hide_banner -y -f lavfi -i testsrc2=duration=600:size=640x480:rate=25 "
              "-c:v mpeg4 -q:v 20 " +
              (lib / "long.avi").string()));
    const std::string data = (dir.path() / "data-killed").string();
    const int port = 0;
    (void)port;
    // Port 0 lets the system choose a free port, so test runs do not collide; the address in use
    // is then read from the log. The service is a process of its own here because the test must
    // kill it.
    const pid_t cloud = testkit::SpawnLogged(
        {XL_CLOUD_BINARY, "--library", lib.string(), "--data", data, "--web-port", "0",
         "--vod-port", "0", "--login-port", "0", "--account-port", "0", "--movie-port", "0",
         "--bt-site-port", "0", "--bt-port", "0"},
        (dir.path() / "cloud.log").string());
    ASSERT_GT(cloud, 0);
    std::string web, hash;
    ASSERT_TRUE(testkit::WaitUntil(
        [&] {
            // The log is read anew at each poll, since the service is still writing it. The
            // address is kept without its last slash, because the paths added later begin with
            // one. The library holds a single file, so the first btih found is its hash.
            std::ifstream in(dir.path() / "cloud.log");
            const std::string log((std::istreambuf_iterator<char>(in)), {});
            std::smatch m;
            if (!std::regex_search(log, m, std::regex("(http://127\\.0\\.0\\.1:[0-9]+)/\\n")))
                return false;
            web = m[1];
            if (!std::regex_search(log, m, std::regex("btih:([0-9A-F]{40})"))) return false;
            hash = m[1];
            return true;
        },
        std::chrono::seconds(30)));
    const auto info = nlohmann::json::parse(
        Fetch(web + "/media-info.json?src=/media/" + hash + "/0").body, nullptr, false);
    const std::string playlist = info.value("playlist", "");
    ASSERT_FALSE(playlist.empty()) << info.dump();
    Fetch(web + playlist.substr(0, playlist.rfind('/') + 1) + "0.ts");
    // The brackets keep pgrep from finding the shell that runs it.
    const std::string look = "pgrep -f -- '" + dir.path().string() + "/[d]ata-killed' >/dev/null";
    ASSERT_EQ(std::system(look.c_str()), 0) << "a converter runs";
    ::kill(cloud, SIGKILL);
    ::waitpid(cloud, nullptr, 0);
    // The service's own command line holds the data folder too, but waitpid has already collected
    // it, so a match still found is a child that outlived it. Children may take a moment to end,
    // hence the wait.
    EXPECT_TRUE(testkit::WaitUntil([&] { return std::system(look.c_str()) != 0; },
                                   std::chrono::seconds(10)));
}

}  // namespace
}  // namespace xl::cloud::testing
