// What one client may make the swarm do: new torrents per address, torrents without metadata
// taking turns and dropped when nobody asks, the metadata of all torrents bounded together, and
// a magnet that names private hosts while they are not allowed.
#include <cstdio>
#include <memory>
#include <random>

#include "cloud/swarm/swarm.h"
#include "cloud_fixture.h"
#include "links/bt_resolver.h"
#include "platform/ansi_literal.h"
#include "platform/hex.h"
#include "swarm_kit.h"

namespace xl::cloud::testing {
namespace {

using namespace std::chrono_literals;

std::string RandomHash(std::mt19937& random) {
    std::string bytes(20, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    return HexEncode(bytes, true);
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class SwarmLimitsTest : public CloudTest {
  protected:
    void SetUp() override {}  // each test sets up its swarm first, then calls Start()

    std::string ListingPath(const std::string& hash) const {
        return "/req_subBT/info_hash/" + hash + "/req_num/1000/req_offset/0";
    }
    std::string Status() const { return Fetch(Web("/swarm/status.json")).body; }
    // The listing as curl gets it from another loopback address: status code, then the body.
    std::string ListingFrom(const char* address, const std::string& hash) const {
        const std::string cmd = "curl -s -m 20 --interface " + std::string(address) +
                                " -w ' %{http_code}' '" + Vod(ListingPath(hash)) + "'";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
        std::string out;
        char buf[4096];
        for (std::size_t n; pipe && (n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0;)
            out.append(buf, n);
        return out;
    }

    std::mt19937 random_{7};
};

// One address may start kNewTorrentBurst unknown torrents at once; the next is answered at once
// with the file-less listing, 429 and when to ask again. What the swarm already holds, and
// other addresses, are still answered.
TEST_F(SwarmLimitsTest, NewTorrentsAreLimitedPerClientAddress) {
    config_.swarm.metadata_wait = 0s;
    Start();
    std::vector<std::string> hashes;
    for (int i = 0; i < kNewTorrentBurst; ++i) {
        hashes.push_back(RandomHash(random_));
        const Answer a = Fetch(Vod(ListingPath(hashes.back())));
        EXPECT_EQ(a.status, 200) << i;
        EXPECT_EQ(FirstIndex(a.body), "");
    }
    const Answer refused = Fetch(Vod(ListingPath(RandomHash(random_))));
    EXPECT_EQ(refused.status, 429);
    EXPECT_NE(refused.headers.find("Retry-After: "), Text::npos);
    EXPECT_NE(refused.body.find("\"subfile_list\": [], \"record_num\": 0"), Text::npos);
    EXPECT_EQ(refused.body.find("index"), Text::npos) << refused.body;
    EXPECT_NE(refused.body.find("too many new torrents"), Text::npos) << refused.body;

    EXPECT_EQ(Fetch(Vod(ListingPath(hashes.front()))).status, 200);
    const std::string kept =
        StoreMetadata(config_.data_dir, InfoDictionary("film", {{"a.webm"}}, 1 << 20));
    EXPECT_EQ(FirstIndex(Fetch(Vod(ListingPath(kept))).body), "0");
    EXPECT_TRUE(ListingFrom("127.0.0.2", RandomHash(random_)).ends_with(" 200"));
}

// Play pages and media requests of torrents the swarm lacks draw on the same allowance.
TEST_F(SwarmLimitsTest, PlayPagesAndMediaOfNewTorrentsAreChargedToo) {
    config_.swarm.metadata_wait = 0s;
    Start();
    for (int i = 0; i < kNewTorrentBurst; ++i) {
        const Answer page = Fetch(PlayAddress("magnet:?xt=urn:btih:" + RandomHash(random_)));
        EXPECT_EQ(page.body.find(Ansi("太多新的种子")), Text::npos) << i;
    }
    const Answer page = Fetch(PlayAddress("magnet:?xt=urn:btih:" + RandomHash(random_)));
    EXPECT_NE(page.body.find(Ansi("短时间内打开了太多新的种子")), Text::npos);
    const Answer media = Fetch(Web("/media/" + RandomHash(random_) + "/0"), "Range: bytes=0-9\r\n");
    EXPECT_EQ(media.status, 429);
    EXPECT_NE(media.headers.find("Retry-After: "), Text::npos);
}

// Eight unknown torrents at once: kResolvingAtOnce of them in the session, the others waiting
// their turn; once nobody asks, all are dropped, while a torrent with metadata stays.
TEST_F(SwarmLimitsTest, TorrentsWithoutMetadataTakeTurnsAndGo) {
    GarbagePeer peer(std::string(40, '0'));  // a configured peer that answers no torrent
    config_.swarm.peers = {peer.Peer()};
    config_.swarm.metadata_wait = 0s;
    config_.swarm.unresolved_life = 3s;
    Start();
    const std::string kept =
        StoreMetadata(config_.data_dir, InfoDictionary("film", {{"a.webm"}}, 1 << 20));
    EXPECT_EQ(FirstIndex(Fetch(Vod(ListingPath(kept))).body), "0");
    for (int i = 0; i < 8; ++i) Fetch(Vod(ListingPath(RandomHash(random_))));
    const std::string status = Status();
    EXPECT_EQ(Count(status, "\"metadata\": false"), 8) << status;
    EXPECT_EQ(Count(status, "\"resolving\": true"), static_cast<int>(kResolvingAtOnce)) << status;
    EXPECT_TRUE(
        testkit::WaitUntil([&] { return Count(Status(), "\"metadata\": false") == 0; }, 30s))
        << Status();
    EXPECT_NE(Status().find(kept), std::string::npos);
}

// Torrents whose metadata is kept are listed one after the other; the metadata the session
// holds stays within its budget: the least recently used ones go.
TEST_F(SwarmLimitsTest, MetadataOfAllTorrentsIsBoundedTogether) {
    config_.swarm.metadata_budget = 1 << 20;
    Start();
    std::vector<std::string> hashes;
    for (int i = 0; i < 4; ++i) {
        // 24,000 pieces: 480 KB of piece hashes each.
        hashes.push_back(StoreMetadata(
            config_.data_dir,
            InfoDictionary("big" + std::to_string(i), {{"a.webm"}}, 24'000ull * 16384)));
        EXPECT_EQ(FirstIndex(Fetch(Vod(ListingPath(hashes.back()))).body), "0") << i;
    }
    EXPECT_TRUE(testkit::WaitUntil([&] { return Count(Status(), "\"metadata\": true") <= 2; }, 20s))
        << Status();
    const std::string status = Status();
    EXPECT_EQ(status.find(hashes[0]), std::string::npos);
    EXPECT_NE(status.find(hashes[3]), std::string::npos);
}

// With private targets not allowed, a magnet's loopback peer and tracker are never called;
// the operator's own peer on loopback still serves the torrent.
TEST_F(SwarmLimitsTest, AMagnetNamesNoPrivateHostUnlessAllowed) {
    Seeder seeder("clip.webm", 500'000, 13);
    GarbagePeer named_peer(seeder.Hash());
    GarbagePeer named_tracker(seeder.Hash());  // counts whoever calls, answers nothing useful
    config_.allow_private_targets = false;
    config_.swarm.peers = {seeder.Peer()};
    config_.swarm.metadata_wait = 14s;
    Start();
    const std::string magnet = "magnet:?xt=urn:btih:" + seeder.Hash() +
                               "&x.pe=" + named_peer.Peer() + "&tr=http://" + named_tracker.Peer() +
                               "/announce";
    EXPECT_EQ(Fetch(PlayAddress(magnet)).status, 200);
    EXPECT_EQ(FirstIndex(Fetch(Vod(ListingPath(seeder.Hash()))).body), "0");
    HttpArgs args;
    args.idle_limit = 60s;
    EXPECT_TRUE(HttpRequestBytes(Web("/media/" + seeder.Hash() + "/0"), args) == seeder.Content());
    EXPECT_EQ(named_peer.Served(), 0);
    EXPECT_EQ(named_tracker.Served(), 0);
}

}  // namespace
}  // namespace xl::cloud::testing
