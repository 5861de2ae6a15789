// The swarm's status page for a person: a torrent played from a real seeder (transmission-cli on
// loopback) shows with its name, size and progress, and the file a play page reports playing
// shows as watched.
#include <nlohmann/json.hpp>

#include "cloud_fixture.h"
#include "swarm_kit.h"

namespace xl::cloud::testing {
namespace {

using namespace std::chrono_literals;

class SwarmPageTest : public CloudTest {
  protected:
    void SetUp() override {}  // the seeder comes first
};

TEST_F(SwarmPageTest, ShowsEachTorrentAndTheFilesBeingWatched) {
    Seeder seeder("第1集.webm", 1'000'000, 3);
    config_.swarm.peers = {seeder.Peer()};
    config_.swarm.metadata_wait = 14s;
    Start();
    const std::string media = "/media/" + seeder.Hash() + "/0";
    HttpArgs args;
    args.idle_limit = 60s;
    // The first request starts the torrent; the file answers once its metadata is in.
    ASSERT_TRUE(testkit::WaitUntil(
        [&] { return HttpRequestBytes(Web(media), args).size() == 1'000'000u; }, 30s));
    EXPECT_EQ(Fetch(Web("/event?kind=playing&t=1.5&src=" + media)).status, 204);

    const auto page = nlohmann::json::parse(Fetch(Web("/swarm/page.json")).body);
    ASSERT_EQ(page["torrents"].size(), 1u) << page.dump();
    const auto& t = page["torrents"][0];
    EXPECT_EQ(t["hash"], seeder.Hash());
    EXPECT_EQ(t["name"], "第1集.webm");
    EXPECT_EQ(t["size"], 1'000'000);
    EXPECT_EQ(t["metadata"], true);
    EXPECT_GT(t["progress"].get<double>(), 0);
    EXPECT_EQ(t["watching"], nlohmann::json::array({"第1集.webm"}));
    EXPECT_GT(page["cache_cap"].get<std::uint64_t>(), 0u);
    EXPECT_GT(page["cache_use"].get<std::uint64_t>(), 0u);

    // The page draws that answer itself, again every two seconds.
    const Answer html = Fetch(Web("/swarm.html"));
    EXPECT_EQ(html.status, 200);
    EXPECT_NE(html.body.find("/swarm/page.json"), Text::npos);
    EXPECT_NE(html.body.find("setInterval(poll, 2000)"), Text::npos);
}

// Behind a front, a play page's status polls may reach another node than the page's: the
// torrent starts on the node that is asked about it.
TEST_F(SwarmPageTest, AStatusPollStartsTheTorrentItAsksAbout) {
    Seeder seeder("第2集.webm", 200'000, 4);
    config_.swarm.peers = {seeder.Peer()};
    config_.swarm.metadata_wait = 14s;
    Start();
    const Text status = Web("/swarm/status.json?hash=" + seeder.Hash());
    ASSERT_TRUE(testkit::WaitUntil(
        [&] {
            const auto s = nlohmann::json::parse(Fetch(status).body);
            return s["torrents"].size() == 1 && s["torrents"][0]["metadata"] == true;
        },
        30s));
    EXPECT_EQ(Fetch(Web("/swarm/status.json?hash=" + Text(40, '0'))).status, 200);
}

}  // namespace
}  // namespace xl::cloud::testing
