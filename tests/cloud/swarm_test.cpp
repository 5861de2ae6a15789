// Torrents the library lacks, played from their swarm: a real seeder (transmission-cli) on
// loopback, the listing read with the program's own pattern, media compared byte for byte
// with the seeder's file.
#include <filesystem>

#include "cloud/accounts/account_store.h"
#include "cloud/store/sqlite_database.h"
#include "cloud/vod/subfile_listing.h"
#include "cloud_fixture.h"
#include "links/bt_resolver.h"
#include "platform/text_util.h"
#include "swarm_kit.h"

namespace xl::cloud::testing {
namespace {

using namespace std::chrono_literals;

class SwarmTest : public CloudTest {
  protected:
    void SetUp() override {}  // each test sets up its swarm first, then calls Start()

    Text Listing(const std::string& hash) const {
        return HttpRequest(ListingAddress(service_->VodBase(), ToLowerAscii(hash)));
    }
    // A seeder on loopback may pause longer than the program's 18 s between two reads.
    Answer Media(const std::string& hash, const std::string& range = {}) const {
        Answer answer;
        HttpArgs args;
        args.idle_limit = 60s;
        args.extra_headers = range.empty() ? "" : "Range: " + range + "\r\n";
        args.response_headers = &answer.headers;
        answer.body = HttpRequestBytes(Web("/media/" + hash + "/0"), args);
        if (answer.headers.size() > 12)
            answer.status = std::atoi(answer.headers.substr(9, 3).c_str());
        return answer;
    }
    std::string Status() const { return Fetch(Web("/swarm/status.json")).body; }
    // Waits until the status JSON says what it must.
    bool StatusHolds(const std::string& text) const {
        return testkit::WaitUntil([&] { return Status().find(text) != std::string::npos; }, 20s);
    }
    void Restart() {
        service_.reset();
        Start();
    }
};

// The program asks the listing of a hash the service has never seen; the configured peers are
// the seeder and one that sends garbage. The answer lists the real file; the file streams with
// ranges, a seek into the middle answers the seeder's bytes there, and metadata and data outlive a
// restart.
TEST_F(SwarmTest, UnknownHashResolvesThroughTheListingAndStreams) {
    Seeder seeder("影片.webm", 3'000'000, 7);
    GarbagePeer garbage(seeder.Hash());
    config_.swarm.peers = {garbage.Peer(), seeder.Peer()};
    config_.swarm.metadata_wait = 14s;
    Start();

    const Text listing = Listing(seeder.Hash());
    EXPECT_EQ(FirstIndex(listing), "0") << listing.substr(0, 300);
    EXPECT_NE(listing.find("\"file_size\": 3000000"), Text::npos);
    EXPECT_NE(listing.find(PercentEncodeName("影片.webm")), Text::npos);

    const std::string& content = seeder.Content();
    struct Case {
        std::string range;
        std::uint64_t first;
        std::uint64_t length;
        int status;
    };
    for (const Case& c :
         {Case{"bytes=0-99", 0, 100, 206}, Case{"bytes=1500000-", 1'500'000, 1'500'000, 206},
          Case{"bytes=2999990-2999999", 2'999'990, 10, 206}, Case{"", 0, 3'000'000, 200}}) {
        const Answer a = Media(seeder.Hash(), c.range);
        EXPECT_EQ(a.status, c.status) << c.range;
        EXPECT_TRUE(a.body == content.substr(c.first, c.length)) << c.range;
    }
    EXPECT_EQ(Media(seeder.Hash(), "bytes=3000000-").status, 416);
    EXPECT_GT(garbage.Served(), 0);  // the garbage was there to be had all along

    // Known metadata answers at once, with no peer to ask.
    EXPECT_TRUE(std::filesystem::exists(data_.path() / "data" / "swarm" / "meta" /
                                        (seeder.Hash() + ".torrent")));
    config_.swarm.peers.clear();
    config_.swarm.metadata_wait = 0s;
    Restart();
    // The media address alone, asked before any listing, plays from the cache.
    EXPECT_TRUE(Media(seeder.Hash(), "bytes=100-").body == content.substr(100));
    const Text kept = Listing(seeder.Hash());
    EXPECT_EQ(FirstIndex(kept), "0") << kept.substr(0, 200);
}

// A magnet handed to the play page brings its own peer (x.pe); once streamed, the torrent is
// over the cache cap and nobody streams it, so it is evicted, data and all.
TEST_F(SwarmTest, MagnetPeersResolveAndTheCacheCapEvicts) {
    Seeder seeder("clip.webm", 2'000'000, 11);
    config_.swarm.cache_cap = 1 << 20;
    config_.swarm.metadata_wait = 14s;
    Start();
    const std::string magnet =
        "magnet:?xt=urn:btih:" + seeder.Hash() + "&dn=clip.webm&x.pe=" + seeder.Peer();
    // A logged-in player's play of a torrent from its swarm goes into the history too.
    AccountStore accounts(
        OpenSqlite((data_.path() / "data" / "accounts.sqlite3").string(), nullptr));
    ASSERT_TRUE(accounts.Create("swarm viewer", Text(32, 'A')));
    const std::string token = accounts.NewSession("swarm viewer", std::time(nullptr));
    EXPECT_EQ(Fetch(PlayAddress(magnet), "Cookie: xlsession=" + token + "\r\n").status, 200);
    const auto history = accounts.History("swarm viewer", 10, 0);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].src_url, "bt://" + seeder.Hash());
    EXPECT_EQ(FirstIndex(Listing(seeder.Hash())), "0");
    EXPECT_TRUE(Media(seeder.Hash()).body == seeder.Content());

    const auto file = data_.path() / "data" / "swarm" / "data" / seeder.Hash() / "clip.webm";
    EXPECT_TRUE(testkit::WaitUntil(
        [&] {
            return Status().find(seeder.Hash()) == std::string::npos &&
                   !std::filesystem::exists(file);
        },
        20s));
}

// The operator's tracker (opentracker) is the only way to the seeder: no peer is configured and
// the hash comes bare. The listing resolves and the file streams.
TEST_F(SwarmTest, TheOperatorsTrackerFindsTheSeeder) {
    OpenTracker tracker;
    bool tracking = false;
    Seeder seeder("tracked.webm", 1'000'000, 5, tracker.Announce(),
                  [&](const std::string& hash) { tracking = tracker.Start(hash); });
    ASSERT_TRUE(tracking);
    config_.swarm.trackers = {tracker.Announce()};
    config_.swarm.metadata_wait = 14s;
    Start();
    EXPECT_EQ(FirstIndex(Listing(seeder.Hash())), "0");
    EXPECT_TRUE(Media(seeder.Hash(), "bytes=500000-").body == seeder.Content().substr(500000));
}

// A swarm that never answers: the listing gives up without files, a stream waits without a
// thread (one event thread here) while other requests are answered, and a client that hangs
// up takes its piece deadlines with it.
TEST_F(SwarmTest, AnEmptySwarmHangsNothing) {
    config_.http.threads = 1;
    Start();
    const Text unknown = Listing(std::string(40, 'C'));
    EXPECT_EQ(FirstIndex(unknown), "");
    EXPECT_NE(unknown.find("\"subfile_list\": []"), Text::npos);

    const std::string hash =
        StoreMetadata(config_.data_dir, InfoDictionary("film", {{"a.webm"}}, 1 << 20));
    EXPECT_EQ(FirstIndex(Listing(hash)), "0");
    {
        RawClient client(
            service_->WebPort(),
            "GET /media/" + hash + "/0 HTTP/1.1\r\nHost: x\r\nRange: bytes=0-\r\n\r\n");
        EXPECT_TRUE(StatusHolds("\"streams\": 1, \"deadline_pieces\": 64"));
        EXPECT_EQ(Fetch(Web("/start.html")).status, 200);
        EXPECT_EQ(FirstIndex(Listing(hash)), "0");
        client.HangUp();
        EXPECT_TRUE(StatusHolds("\"streams\": 0, \"deadline_pieces\": 0"));
    }
}

// Names that climb out, absolute paths, a zero byte, and a torrent of 100,000 files: listings
// answer, and nothing lands outside the cache folder.
TEST_F(SwarmTest, HostileTorrentsStayInsideTheCache) {
    Start();
    const std::string hostile = StoreMetadata(
        config_.data_dir,
        InfoDictionary(
            "..", {{"..", "..", "evil.webm"}, {"/etc", "passwd"}, {std::string("a\0b", 3)}}, 100));
    const Text listing = Listing(hostile);
    EXPECT_EQ(FirstIndex(listing), "0");
    EXPECT_EQ(listing.find("%2E%2E%2F"), Text::npos) << listing;
    RawClient(service_->WebPort(), "GET /media/" + hostile + "/0 HTTP/1.1\r\nHost: x\r\n\r\n");

    std::vector<std::vector<std::string>> many;
    for (int i = 0; i < 100'000; ++i)
        many.push_back({std::string("d").append(std::to_string(i / 1000)), std::to_string(i)});
    const std::string huge = StoreMetadata(config_.data_dir, InfoDictionary("many", many, 1));
    const Text big = Listing(huge);
    EXPECT_EQ(FirstIndex(big), "0");
    EXPECT_NE(big.find("\"record_num\": 100000"), Text::npos);

    EXPECT_TRUE(StatusHolds("\"streams\": 0"));
    const std::string cache = (data_.path() / "data" / "swarm").string();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_.path()))
        if (entry.path().filename() == "evil.webm" || entry.path().filename() == "passwd") {
            EXPECT_TRUE(entry.path().string().starts_with(cache + "/")) << entry.path();
        }
    EXPECT_FALSE(std::filesystem::exists(data_.path() / "evil.webm"));
}

}  // namespace
}  // namespace xl::cloud::testing
