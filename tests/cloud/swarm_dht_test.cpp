// The public swarm preset: what "--swarm public" switches on and how the other swarm options
// change it, and its DHT at work without the internet: a DHT of libtorrent nodes on loopback
// stands for the public one, a libtorrent seeder is known to that DHT only, and a bare hash
// given to the service's listing resolves and plays byte for byte.
#include <libtorrent/alert_types.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <memory>

#include "cloud/service_config.h"
#include "cloud/swarm/session_settings.h"
#include "cloud_fixture.h"
#include "links/bt_resolver.h"
#include "platform/hex.h"
#include "platform/text_util.h"
#include "swarm_kit.h"

namespace xl::cloud::testing {
namespace {

using namespace std::chrono_literals;

struct PresetCase {
    std::vector<std::string> args;
    bool dht, lsd, upnp;
    std::vector<std::string> bootstrap;
    std::size_t trackers;
    std::string first_tracker;
};

TEST(PublicSwarmPreset, SwitchesEverythingOnAndExplicitOptionsWin) {
    const std::vector<std::string> routers = {
        "router.bittorrent.com:6881", "router.utorrent.com:6881", "dht.transmissionbt.com:6881",
        "dht.libtorrent.org:25401"};
    const std::string own = "http://tracker.example/announce";
    const std::string open = "udp://tracker.opentrackr.org:1337/announce";
    const std::vector<PresetCase> cases = {
        {{}, false, false, false, {}, 0, ""},
        {{"--swarm", "local"}, false, false, false, {}, 0, ""},
        {{"--swarm=public"}, true, true, true, routers, 5, open},
        {{"--swarm", "public", "--swarm", "local"}, false, false, false, {}, 0, ""},
        // Explicit switches win on either side of the preset.
        {{"--dht", "off", "--swarm", "public", "--upnp", "off"},
         false,
         true,
         false,
         routers,
         5,
         open},
        {{"--swarm", "public", "--dht-bootstrap", "10.1.2.3:6881"},
         true,
         true,
         true,
         {"10.1.2.3:6881"},
         5,
         open},
        {{"--tracker", own, "--swarm", "public", "--tracker", open},
         true,
         true,
         true,
         routers,
         6,
         own},
        {{"--swarm", "local", "--dht", "on", "--dht-bootstrap", "10.1.2.3:6881"},
         true,
         false,
         false,
         {"10.1.2.3:6881"},
         0,
         ""},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseCommandLine(c.args);
        const std::string label = c.args.empty() ? "(none)" : c.args[0] + " " + c.args.back();
        ASSERT_EQ(parsed.error, "") << label;
        const SwarmConfig& swarm = parsed.config.swarm;
        EXPECT_EQ(swarm.dht, c.dht) << label;
        EXPECT_EQ(swarm.lsd, c.lsd) << label;
        EXPECT_EQ(swarm.upnp, c.upnp) << label;
        EXPECT_EQ(swarm.dht_bootstrap, c.bootstrap) << label;
        ASSERT_EQ(swarm.trackers.size(), c.trackers) << label;
        EXPECT_EQ(c.trackers ? swarm.trackers.front() : "", c.first_tracker) << label;
    }
    EXPECT_NE(ParseCommandLine({"--swarm", "everywhere"}).error, "");
    EXPECT_NE(ParseCommandLine({"--swarm"}).error, "");
}

// libtorrent's DHT protections against nodes crowding in from one address or network stay on
// unless private targets are allowed.
TEST(PublicSwarmPreset, DhtProtectionsGoOnlyWithPrivateTargets) {
    for (const bool allowed : {false, true}) {
        SwarmConfig config;
        config.dht = true;
        config.allow_private_targets = allowed;
        const lt::settings_pack& pack = SessionParams(config, "127.0.0.1", {}).settings;
        for (const int setting : {lt::settings_pack::dht_restrict_routing_ips,
                                  lt::settings_pack::dht_restrict_search_ips,
                                  lt::settings_pack::dht_ignore_dark_internet})
            EXPECT_EQ(pack.get_bool(setting), !allowed) << setting << " " << allowed;
    }
}

// A libtorrent session on loopback with its DHT on; relaxed as a DHT of one machine must be,
// where every node has the same address. A node that keeps no peers only points to others.
class DhtNode {
  public:
    explicit DhtNode(const std::vector<std::string>& bootstrap, bool keeps_peers = true) {
        lt::settings_pack pack;
        pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
        pack.set_bool(lt::settings_pack::enable_dht, true);
        pack.set_bool(lt::settings_pack::enable_lsd, false);
        pack.set_bool(lt::settings_pack::enable_upnp, false);
        pack.set_bool(lt::settings_pack::enable_natpmp, false);
        std::string nodes;
        for (const auto& node : bootstrap) nodes += (nodes.empty() ? "" : ",") + node;
        pack.set_str(lt::settings_pack::dht_bootstrap_nodes, nodes);
        pack.set_bool(lt::settings_pack::dht_restrict_routing_ips, false);
        pack.set_bool(lt::settings_pack::dht_restrict_search_ips, false);
        pack.set_int(lt::settings_pack::dht_block_ratelimit, 100'000);
        if (!keeps_peers) {
            pack.set_int(lt::settings_pack::dht_max_torrents, 0);
            pack.set_int(lt::settings_pack::dht_max_peers, 0);
        }
        pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
        pack.set_int(lt::settings_pack::alert_mask,
                     static_cast<int>(static_cast<std::uint32_t>(lt::alert_category::dht)));
        session_ = std::make_unique<lt::session>(std::move(pack));
        if (!testkit::WaitUntil([&] { return session_->listen_port() != 0; }, 10s))
            throw std::runtime_error("a DHT node could not listen");
    }

    std::string Endpoint() const { return "127.0.0.1:" + std::to_string(session_->listen_port()); }
    lt::session& Session() { return *session_; }

    // Whether some node announced hash to this one since the last call.
    bool HeardAnnounce(const lt::sha1_hash& hash) {
        std::vector<lt::alert*> alerts;
        session_->pop_alerts(&alerts);
        return std::any_of(alerts.begin(), alerts.end(), [&](lt::alert* a) {
            const auto* announce = lt::alert_cast<lt::dht_announce_alert>(a);
            return announce && announce->info_hash == hash;
        });
    }

  private:
    std::unique_ptr<lt::session> session_;
};

// One file seeded from a DHT node of its own; its torrent names no tracker.
class DhtSeeder {
  public:
    DhtSeeder(const std::vector<std::string>& bootstrap, std::size_t size)
        : node_(bootstrap), content_(PatternBytes(size, 23)) {
        dir_.Write("data/只在DHT.webm", content_);
        lt::file_storage files;
        lt::add_files(files, (dir_.path() / "data" / "只在DHT.webm").string());
        lt::create_torrent made(files, 32 * 1024, lt::create_torrent::v1_only);
        lt::set_piece_hashes(made, (dir_.path() / "data").string());
        std::vector<char> bytes;
        lt::bencode(std::back_inserter(bytes), made.generate());
        lt::add_torrent_params params;
        params.ti = std::make_shared<lt::torrent_info>(bytes, lt::from_span);
        params.save_path = (dir_.path() / "data").string();
        params.flags |= lt::torrent_flags::seed_mode;
        hash_ = params.ti->info_hashes().v1;
        handle_ = node_.Session().add_torrent(std::move(params));
    }

    // Announces again until one of nodes has heard of the torrent.
    bool AnnouncedTo(std::vector<std::unique_ptr<DhtNode>>& nodes) {
        auto last = std::chrono::steady_clock::now() - 1h;
        return testkit::WaitUntil(
            [&] {
                if (std::chrono::steady_clock::now() - last > 1s) {
                    handle_.force_dht_announce();
                    last = std::chrono::steady_clock::now();
                }
                return std::any_of(nodes.begin(), nodes.end(),
                                   [&](auto& node) { return node->HeardAnnounce(hash_); });
            },
            60s, [&] { nodes.front()->Session().wait_for_alert(100ms); });
    }

    std::string Hash() const { return HexEncode(std::string_view(hash_.data(), 20), true); }
    const std::string& Content() const { return content_; }

  private:
    testkit::TempDir dir_;
    DhtNode node_;
    std::string content_;
    lt::sha1_hash hash_;
    lt::torrent_handle handle_;
};

class PublicSwarmTest : public CloudTest {
  protected:
    void SetUp() override {}  // the test starts the service once its DHT is up
};

// The service runs the public preset, with the loopback DHT as its bootstrap in place of the
// well-known routers; it knows no peer and no tracker of the seeder's.
TEST_F(PublicSwarmTest, FindsABareHashThroughTheDht) {
    // The service starts from a node that knows the others but keeps no peers itself: the
    // seeder is found only by following the DHT to the nodes that keep it.
    DhtNode entry({}, false);
    std::vector<std::unique_ptr<DhtNode>> nodes;
    for (int i = 0; i < 3; ++i)
        nodes.push_back(std::make_unique<DhtNode>(std::vector{entry.Endpoint()}));
    DhtSeeder seeder({entry.Endpoint()}, 1'500'000);
    ASSERT_TRUE(seeder.AnnouncedTo(nodes)) << "the seeder never reached the loopback DHT";

    const std::vector<std::string> bootstrap = {entry.Endpoint()};
    std::vector<std::string> args = {"--swarm", "public", "--allow-private-targets", "on"};
    args.insert(args.end(), {"--lsd", "off", "--upnp", "off", "--dht-bootstrap", bootstrap[0]});
    const auto parsed = ParseCommandLine(args);
    ASSERT_EQ(parsed.error, "");
    ASSERT_EQ(parsed.config.swarm.dht_bootstrap, bootstrap);  // no well-known router is asked
    config_.allow_private_targets = parsed.config.allow_private_targets;
    config_.swarm.dht = parsed.config.swarm.dht;
    config_.swarm.dht_bootstrap = parsed.config.swarm.dht_bootstrap;
    // The open trackers would be asked on the internet; the seeder is not there anyway.
    config_.swarm.trackers.clear();
    config_.swarm.metadata_wait = 14s;
    Start();

    const Text listing_address = ListingAddress(service_->VodBase(), ToLowerAscii(seeder.Hash()));
    Text listing;
    EXPECT_TRUE(testkit::WaitUntil(
        [&] { return FirstIndex(listing = HttpRequest(listing_address)) == "0"; }, 90s))
        << listing.substr(0, 300);
    EXPECT_NE(listing.find("\"file_size\": 1500000"), Text::npos);

    HttpArgs args_media;
    args_media.idle_limit = 60s;
    const Bytes media = HttpRequestBytes(Web("/media/" + seeder.Hash() + "/0"), args_media);
    EXPECT_TRUE(media == seeder.Content()) << media.size() << " bytes";
}

}  // namespace
}  // namespace xl::cloud::testing
