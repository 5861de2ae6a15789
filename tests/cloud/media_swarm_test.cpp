// A film the browser cannot play (HEVC and AC3 in Matroska), known to no one but a real seeder
// (transmission-cli) on loopback: the service probes it from its swarm, converts it, and a seek
// far ahead plays while the torrent is still downloading.
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "cloud/media/hls_plan.h"
#include "cloud_fixture.h"
#include "links/bt_resolver.h"
#include "platform/text_util.h"
#include "swarm_kit.h"

namespace xl::cloud::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// 60 s, a key frame each second; the bit rate is high enough that the film spans a few hundred
// 32 KiB pieces, so a seek lands far beyond what has been downloaded.
const std::string kFilm =
    "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=duration=60:size=320x240:rate=25 "
    "-f lavfi -i sine=duration=60:frequency=440 -c:v libx265 -preset ultrafast -b:v 600k "
    "-x265-params log-level=none:keyint=25 -c:a ac3 -b:a 128k ";

bool Have(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// What ffprobe reads in a saved segment: its streams and its packets.
json ProbeSegment(const std::string& path) {
    std::string out;
    const std::string command =
        "ffprobe -v error -of json -show_entries "
        "stream=index,codec_type,codec_name:packet=stream_index,pts_time '" +
        path + "'";
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return json::parse(out, nullptr, false);
}

std::string CodecsOf(const json& probe) {
    std::string codecs;
    for (const auto& s : probe.value("streams", json::array()))
        codecs += s.value("codec_name", "") + " ";
    return codecs;
}

// The timestamp of the first video packet, or a negative number without one.
double FirstVideoTime(const json& probe) {
    int video = -1;
    for (const auto& s : probe.value("streams", json::array()))
        if (s.value("codec_type", "") == "video") video = s.value("index", -1);
    for (const auto& p : probe.value("packets", json::array()))
        if (p.value("stream_index", -2) == video && p.contains("pts_time"))
            return std::atof(p.value("pts_time", "").c_str());
    return -1;
}

class MediaSwarmTest : public CloudTest {
  protected:
    void SetUp() override {
        for (const char* tool : {"ffmpeg", "ffprobe", "transmission-cli", "mktorrent"})
            if (!Have(tool)) GTEST_SKIP() << "no " << tool;
    }
    // The probe of a torrent that is still downloading may take a minute, and so may a segment.
    Answer Slow(const std::string& path) const {
        Answer answer;
        HttpArgs args;
        args.idle_limit = 90s;
        args.response_headers = &answer.headers;
        answer.body = HttpRequestBytes(Web(path), args);
        if (answer.headers.size() > 12)
            answer.status = std::atoi(answer.headers.substr(9, 3).c_str());
        return answer;
    }
    // What /swarm/status.json says of the torrent.
    json Torrent(const std::string& hash) const {
        const json status =
            json::parse(Fetch(Web("/swarm/status.json?hash=" + hash)).body, nullptr, false);
        const json torrents = status.value("torrents", json::array());
        return torrents.empty() ? json::object() : torrents[0];
    }
    // Segment n of the playlist, saved where ffprobe reads it, and what ffprobe saw.
    json Segment(const std::string& playlist, int n) {
        const std::string base = playlist.substr(0, playlist.rfind('/') + 1);
        const Answer a = Slow(base + std::to_string(n) + ".ts");
        EXPECT_EQ(a.status, 200) << base << n << " " << a.body.substr(0, 200);
        return ProbeSegment(data_.Write("seg" + std::to_string(n) + ".ts", a.body));
    }
};

TEST_F(MediaSwarmTest, AnHevcFilmFromItsSwarmPlaysAndSeeksWhileItDownloads) {
    testkit::TempDir made;
    ASSERT_EQ(std::system((kFilm + "'" + (made.path() / "film.mkv").string() + "'").c_str()), 0);
    // The seeder is slow, so the film is still downloading while it plays: the service's own
    // download limit would not hold here, as libtorrent leaves loopback peers unlimited.
    Seeder seeder("影片.mkv", made.Read("film.mkv"), 200);
    config_.swarm.peers = {seeder.Peer()};
    config_.swarm.metadata_wait = 14s;
    Start();

    // The program asks the listing first, as the play page waits for the files to be known.
    const Text listing =
        HttpRequest(ListingAddress(service_->VodBase(), ToLowerAscii(seeder.Hash())));
    ASSERT_EQ(FirstIndex(listing), "0") << listing.substr(0, 300);

    const Answer answer = Slow("/media-info.json?src=/media/" + seeder.Hash() + "/0");
    ASSERT_EQ(answer.status, 200) << answer.body;
    const json info = json::parse(answer.body, nullptr, false);
    ASSERT_EQ(info.value("way", ""), "transcode") << info.dump();
    const std::string playlist = info.value("playlist", "");
    const double duration = info.value("duration", 0.0);
    EXPECT_NEAR(duration, 60, 0.5);

    const json first = Segment(playlist, 0);
    // A seek three quarters in, while most of the film is still in the swarm.
    const int far = static_cast<int>(duration * 0.75 / kSegmentSeconds);
    const json torrent = Torrent(seeder.Hash());
    RecordProperty("progress_at_seek", std::to_string(torrent.value("progress", -1.0)));
    const std::uint64_t done = torrent.value("done", std::uint64_t{0});
    EXPECT_GT(done, 0u) << torrent.dump();
    EXPECT_LT(done, seeder.Content().size()) << "the film was whole before the seek";
    const json seek = Segment(playlist, far);

    for (const json* probe : {&first, &seek}) {
        const std::string codecs = CodecsOf(*probe);
        EXPECT_NE(codecs.find("h264"), std::string::npos) << codecs;
        EXPECT_NE(codecs.find("aac"), std::string::npos) << codecs;
    }
    EXPECT_NEAR(FirstVideoTime(seek) - FirstVideoTime(first), kSegmentSeconds * far, 0.2);
}

}  // namespace
}  // namespace xl::cloud::testing
