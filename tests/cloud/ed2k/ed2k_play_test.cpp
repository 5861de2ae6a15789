// ed2k links played by the service through a real aMule: a stock amuled seeds a video on one
// test host, the service runs on the other and plays the link while it downloads. aMule will
// not transfer over loopback, so the two are network namespaces of the test's own.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "../cloud_fixture.h"
#include "amule_seed.h"
#include "cloud/source/media_source.h"
#include "platform/ansi_literal.h"
#include "platform/percent.h"
#include "platform/text_util.h"
#include "testkit/net_hosts.h"
#include "testkit/wait.h"

namespace xl::cloud::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Make(const std::string& args, const fs::path& out) {
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string Escaped(const std::string& text) {
    return PercentEscape(text, IsUnreserved);
}

// The amuled whose configuration folder is dir; 0 when none runs.
pid_t AmuledOf(const fs::path& dir) {
    const std::string wanted = "--config-dir=" + dir.string();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string cmdline = Slurp(entry.path() / "cmdline");
        if (cmdline.find(wanted) != std::string::npos &&
            cmdline.find("amuled") != std::string::npos)
            return static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
    }
    return 0;
}

// A picture and a tone, long enough for two ed2k parts (9,728,000 bytes each) at this rate.
const std::string kVideo =
    "-f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i sine=frequency=440 -t 40 "
    "-c:v libx264 -preset ultrafast -b:v 2000k -g 50 -pix_fmt yuv420p";

json Parse(const Text& body) {
    return json::parse(body, nullptr, false);
}

// The service in this test process runs on host 1: the test's own thread joins that host's
// network namespace before it starts the service, whose threads (and aMule) follow it there,
// and goes home at the end.
class Ed2kPlayTest : public CloudTest {
  protected:
    void SetUp() override {
        std::string why;
        if (!testkit::NetHosts::Possible(&why)) GTEST_SKIP() << "no test hosts here: " << why;
        hosts_ = std::make_unique<testkit::NetHosts>(2);
        ASSERT_TRUE(hosts_->ok()) << hosts_->error();
        home_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int host = ::open(("/run/netns/" + hosts_->Name(1)).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(host, 0);
        ASSERT_EQ(::setns(host, CLONE_NEWNET), 0);
        ::close(host);
    }
    void TearDown() override {
        service_.reset();
        seed_.reset();
        if (home_ >= 0) {
            EXPECT_EQ(::setns(home_, CLONE_NEWNET), 0);
            ::close(home_);
        }
        hosts_.reset();
    }
    // A seed on host 0 sharing file, and the service started on host 1.
    void Seed(const fs::path& file) {
        seed_ = std::make_unique<testkit::AmuleSeed>(*hosts_, file, data_.path() / "seed");
        ASSERT_TRUE(seed_->ok()) << seed_->error();
        Start();
    }
    std::string MediaAddress() const {
        const auto source = Ed2kSource(seed_->Link());
        return source ? source->Address() : std::string();
    }
    // The download as its page polls it; null when the service knows none.
    json Download() const {
        const json status =
            Parse(Fetch(Web("/ed2k/status.json?hash=" + ToLowerAscii(seed_->Hash()))).body);
        if (!status.is_object() || status["downloads"].empty()) return nullptr;
        return status["downloads"][0];
    }
    // Polls until bytes [first, end) of the file are on the service's disk: a read waits for
    // them itself, but longer than one request of this test's client waits.
    bool WaitForBytes(std::uint64_t first, std::uint64_t end) const {
        return testkit::WaitUntil(
            [&] {
                const json d = Download();
                if (!d.is_object()) return false;
                for (const auto& span : d["present"])
                    if (span[0].get<std::uint64_t>() <= first &&
                        span[1].get<std::uint64_t>() >= end)
                        return true;
                return false;
            },
            120s);
    }
    // True once the download is complete; false when it stalls first. Between two test hosts
    // and no other Kad node, each aMule counts itself firewalled; a downloader the seed has
    // queued is then never called back, and asks again only after half an hour.
    bool WaitForTheEnd() const {
        std::uint64_t done = 0;
        auto moved = std::chrono::steady_clock::now();
        bool complete = false;
        (void)testkit::WaitUntil(
            [&] {
                const json d = Download();
                if (!d.is_object()) return false;
                complete = d["state"] == "complete";
                if (d["done"].get<std::uint64_t>() != done || d["transferring"].get<int>() > 0) {
                    done = d["done"].get<std::uint64_t>();
                    moved = std::chrono::steady_clock::now();
                }
                return complete || std::chrono::steady_clock::now() - moved > 60s;
            },
            300s);
        return complete;
    }
    // After a wait that failed: whether that is aMule stalled between the test hosts (see
    // WaitForTheEnd) rather than a fault of ours.
    bool StalledNow() const {
        const json d = Download();
        return d.is_object() && d["state"] != "complete" && d["transferring"].get<int>() == 0;
    }
    bool Complete() const {
        const json d = Download();
        return d.is_object() && d["state"] == "complete";
    }
    // What the player learns of the media. The probe waits for aMule's first bytes, which may
    // take longer than one request waits: the player asks again, and so does this.
    json Facts(const std::string& src) const {
        json facts;
        const bool answered = testkit::WaitUntil(
            [&] {
                facts = Parse(Fetch(Web("/media-info.json?src=" + Escaped(src))).body);
                return facts.is_object() && facts.value("state", "") != "probing";
            },
            120s);
        EXPECT_TRUE(answered) << facts.dump();
        return facts.is_object() ? facts : json::object();
    }
    // The play page the program opens for the link, which it reads in CP936.
    Answer OpenPage() const { return Fetch(PlayAddress(UrlEncode(Ansi(seed_->Link())))); }

    std::unique_ptr<testkit::NetHosts> hosts_;
    std::unique_ptr<testkit::AmuleSeed> seed_;
    int home_ = -1;
};

// The page starts the download; the probe, a read of the start and a read of the end get their
// bytes while it goes on (they wait for them); the finished file is the seed's, byte for byte.
TEST_F(Ed2kPlayTest, PlaysWhileItDownloadsAndCompletesByteForByte) {
    const fs::path film = data_.path() / "影片 一.mp4";
    Make(kVideo + " -c:a aac -movflags +faststart", film);
    Seed(film);
    const Answer page = OpenPage();
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("data-ed2k=\"" + ToLowerAscii(seed_->Hash()) + "\""), Text::npos);
    const std::string src = MediaAddress();
    EXPECT_NE(page.body.find(src), Text::npos);

    const json facts = Facts(src);
    if (facts.value("way", "") != "direct" && StalledNow())
        GTEST_SKIP() << "aMule stalled between the test hosts: " << Download().dump();
    EXPECT_EQ(facts.value("way", ""), "direct") << facts.dump();
    EXPECT_EQ(facts.value("duration", 0.0), 40.0);

    const std::string bytes = Slurp(film);
    if (!WaitForBytes(0, 262144) && StalledNow())
        GTEST_SKIP() << "aMule stalled between the test hosts: " << Download().dump();
    const Answer head = Fetch(Web(src), "Range: bytes=0-262143\r\n");
    EXPECT_EQ(head.status, 206);
    EXPECT_TRUE(head.body == bytes.substr(0, 262144)) << head.body.size();
    if (!WaitForBytes(bytes.size() - 100000, bytes.size()) && StalledNow())
        GTEST_SKIP() << "aMule stalled between the test hosts: " << Download().dump();
    const Answer tail = Fetch(Web(src), "Range: bytes=-100000\r\n");
    EXPECT_TRUE(tail.body == bytes.substr(bytes.size() - 100000)) << tail.body.size();
    const json during = Download();
    ASSERT_TRUE(during.is_object());
    EXPECT_GE(during["sources"].get<int>(), 1);

    if (!WaitForTheEnd()) {
        // Every byte on disk so far is still the seed's.
        for (const auto& span : Download()["present"]) {
            const auto first = span[0].get<std::uint64_t>(), end = span[1].get<std::uint64_t>();
            const Answer part = Fetch(Web(src), "Range: bytes=" + std::to_string(first) + "-" +
                                                    std::to_string(end - 1) + "\r\n");
            EXPECT_TRUE(part.body == bytes.substr(first, end - first)) << first << "-" << end;
        }
        GTEST_SKIP() << "aMule stalled between the test hosts (queued at the seed, which "
                        "cannot call a firewalled client back): "
                     << Download().dump();
    }
    EXPECT_TRUE(Slurp(fs::path(config_.data_dir) / "ed2k" / "Incoming" / film.filename()) == bytes);
    const Answer whole = Fetch(Web(src));
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == bytes);
}

// AC3 is no sound the web engine plays: the file is remuxed from aMule's part file as it comes.
TEST_F(Ed2kPlayTest, RemuxesFromThePartFile) {
    const fs::path film = data_.path() / "remux.mkv";
    Make(kVideo + " -c:a ac3 -b:a 192k", film);
    Seed(film);
    ASSERT_EQ(OpenPage().status, 200);
    const std::string src = MediaAddress();
    const json facts = Facts(src);
    if (facts.value("way", "") != "remux" && StalledNow())
        GTEST_SKIP() << "aMule stalled between the test hosts: " << Download().dump();
    ASSERT_EQ(facts.value("way", ""), "remux") << facts.dump();
    const Answer playlist = Fetch(Web(facts.value("playlist", "")));
    ASSERT_EQ(playlist.status, 200) << facts.dump();
    const auto first = playlist.body.find("\n0.ts");
    ASSERT_NE(first, Text::npos) << playlist.body;
    const std::string base = facts.value("playlist", "");
    const Answer segment = Fetch(Web(base.substr(0, base.rfind('/') + 1) + "0.ts"));
    if (segment.status != 200 && StalledNow())
        GTEST_SKIP() << "aMule stalled between the test hosts: " << Download().dump();
    EXPECT_EQ(segment.status, 200);
    EXPECT_GT(segment.body.size(), 10000u);
    EXPECT_EQ(static_cast<unsigned char>(segment.body[0]), 0x47);  // an MPEG-TS packet
}

// aMule killed while a file plays: the service starts it again, the download is listed again
// and what was on disk still plays.
TEST_F(Ed2kPlayTest, AnAmuledThatDiesIsStartedAgain) {
    const fs::path film = data_.path() / "short.mp4";
    Make(kVideo + " -c:a aac -movflags +faststart", film);
    Seed(film);
    ASSERT_EQ(OpenPage().status, 200);
    const std::string bytes = Slurp(film);
    if (!WaitForBytes(0, 100000) && StalledNow())
        GTEST_SKIP() << "aMule stalled between the test hosts: " << Download().dump();
    ASSERT_TRUE(Fetch(Web(MediaAddress()), "Range: bytes=0-99999\r\n").body ==
                bytes.substr(0, 100000));
    const fs::path dir = fs::path(config_.data_dir) / "ed2k";
    const pid_t first = AmuledOf(dir);
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(testkit::WaitUntil(
        [&] {
            const pid_t again = AmuledOf(dir);
            const json d = Download();
            return again > 0 && again != first && d.is_object() && d["state"] == "downloading" &&
                   d["why"] == "";
        },
        60s))
        << Download().dump();
    EXPECT_TRUE(Fetch(Web(MediaAddress()), "Range: bytes=0-99999\r\n").body ==
                bytes.substr(0, 100000));
}

}  // namespace
}  // namespace xl::cloud::testing

namespace xl::cloud::testing {
namespace {

// Links that cannot play, on the service's own host: their reasons come plainly and in time.
class Ed2kRefusalTest : public CloudTest {
  protected:
    void SetUp() override {}
    // The downloads this service holds, as /ed2k.html lists them.
    json Downloads() const {
        const json status = Parse(Fetch(Web("/ed2k/status.json")).body);
        return status.is_object() ? status["downloads"] : json::array();
    }
};

// Nobody has the file a link names: the page's status says so after its bound, and the probe
// gives up with a reason instead of hanging.
TEST_F(Ed2kRefusalTest, ALinkNobodySharesIsSaidSoAfterABound) {
    config_.ed2k.no_source_notice = 2s;
    Start();
    const std::string link = "ed2k://|file|nobody.mkv|123456789|0123456789abcdef0123456789abcdef|/";
    ASSERT_EQ(Fetch(PlayAddress(UrlEncode(link))).status, 200);
    json download;
    EXPECT_TRUE(testkit::WaitUntil(
        [&] {
            const json status = Parse(Fetch(Web("/ed2k/status.json")).body);
            download = status.is_object() && !status["downloads"].empty() ? status["downloads"][0]
                                                                          : json();
            return download.is_object() && !download["why"].get<std::string>().empty();
        },
        60s))
        << download.dump();
    const std::string src = Ed2kSource(link)->Address();
    json facts;
    EXPECT_TRUE(testkit::WaitUntil(
        [&] {
            facts = Parse(Fetch(Web("/media-info.json?src=" + Escaped(src))).body);
            return facts.is_object() && facts.value("state", "") == "error";
        },
        120s))
        << facts.dump();
}

// A download nobody reads is paused, later removed; past --ed2k-max one being watched is not
// pushed out for a new link, which is refused with the reason.
TEST_F(Ed2kRefusalTest, DownloadsNobodyReadsArePausedThenRemovedAndTheMaxHolds) {
    config_.ed2k.idle_pause = 1s;
    config_.ed2k.idle_remove = 6s;
    config_.ed2k.max_downloads = 1;
    Start();
    const auto page = [&](const std::string& hash) {
        return Fetch(PlayAddress(UrlEncode("ed2k://|file|a.mkv|1000|" + hash + "|/"))).body;
    };
    EXPECT_EQ(page(std::string(32, 'a')).find("id=\"unplayable\""), Text::npos);
    const Text refused = page(std::string(32, 'b'));
    EXPECT_NE(refused.find(Ansi("已达上限")), Text::npos);
    EXPECT_TRUE(testkit::WaitUntil(
        [&] {
            const json list = Downloads();
            return list.size() == 1 && list[0]["state"] == "paused";
        },
        30s))
        << Downloads().dump();
    EXPECT_TRUE(testkit::WaitUntil([&] { return Downloads().empty(); }, 30s)) << Downloads().dump();
}

// Without aMule the page says what to install.
TEST_F(Ed2kRefusalTest, WithoutAmuledThePageSaysWhatToInstall) {
    config_.ed2k.program = "amuled-not-installed-here";
    Start();
    const Answer page =
        Fetch(PlayAddress(UrlEncode("ed2k://|file|a.mkv|100|0123456789abcdef0123456789abcdef|/")));
    EXPECT_NE(page.body.find("amule-daemon"), Text::npos);
    EXPECT_NE(page.body.find("id=\"unplayable\""), Text::npos);
}

}  // namespace
}  // namespace xl::cloud::testing
