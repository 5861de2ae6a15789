// The session's address filter refuses what a request may not name, keeps the operator's own
// hosts, and a request's magnet loses its private peers, trackers, web seeds and DHT nodes.
#include <gtest/gtest.h>

#include <libtorrent/magnet_uri.hpp>

#include "cloud/fetch/target_policy.h"
#include "cloud/swarm/target_filter.h"

namespace xl::cloud {
namespace {

using boost::asio::ip::make_address;

// Mapped and NAT64 forms are blocked whole by the filter; the policy looks inside them, so
// only those it refuses are here.
TEST(SwarmFilterTest, TheFilterBlocksWhatThePolicyRefusesButTheOperatorsHosts) {
    const char* addresses[] = {
        "93.184.216.34",
        "8.8.8.8",
        "172.32.0.1",
        "2606:4700::1111",
        "127.0.0.1",
        "127.255.0.9",
        "10.1.2.3",
        "172.16.0.1",
        "172.31.255.255",
        "192.168.0.1",
        "169.254.169.254",
        "100.64.0.1",
        "0.0.0.0",
        "224.0.0.1",
        "255.255.255.255",
        "198.18.0.1",
        "192.0.0.8",
        "::",
        "::1",
        "fe80::1",
        "fd00::1",
        "ff02::1",
        "::ffff:127.0.0.1",
        "64:ff9b::a00:1",
        "::10.0.0.1",
    };
    const auto own = make_address("192.168.7.7");
    const lt::ip_filter filter = PublicOnlyFilter({own});
    for (const char* a : addresses) {
        const auto address = make_address(a);
        EXPECT_EQ(filter.access(address) == lt::ip_filter::blocked, !IsPublicAddress(address)) << a;
    }
    EXPECT_EQ(filter.access(own), 0u);
    EXPECT_EQ(filter.access(make_address("192.168.7.8")), lt::ip_filter::blocked);
}

TEST(SwarmFilterTest, AMagnetKeepsOnlyPublicTargets) {
    lt::error_code ec;
    auto params = lt::parse_magnet_uri(
        "magnet:?xt=urn:btih:0123456789ABCDEF0123456789ABCDEF01234567"
        "&tr=http://127.0.0.1:6969/announce&tr=udp://10.0.0.1:80&tr=http://[::1]:1/a"
        "&tr=http://tracker.example.org/announce&tr=udp://93.184.216.34:6969"
        "&x.pe=127.0.0.1:6881&x.pe=192.168.1.5:6881&x.pe=[fe80::1]:6881&x.pe=8.8.8.8:6881"
        "&ws=http://169.254.169.254/latest&ws=http://seed.example.org/f&dht=10.0.0.2:6881",
        ec);
    ASSERT_FALSE(ec);
    KeepPublicTargets(params);
    EXPECT_EQ(params.trackers, (std::vector<std::string>{"http://tracker.example.org/announce",
                                                         "udp://93.184.216.34:6969"}));
    ASSERT_EQ(params.peers.size(), 1u);
    EXPECT_EQ(params.peers[0].address(), make_address("8.8.8.8"));
    EXPECT_EQ(params.url_seeds, (std::vector<std::string>{"http://seed.example.org/f"}));
    EXPECT_TRUE(params.dht_nodes.empty());
}

}  // namespace
}  // namespace xl::cloud
