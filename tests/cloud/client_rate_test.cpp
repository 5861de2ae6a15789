/*
 * Checks the request allowance of each client with time points passed in by hand, so refills over
 * seconds or minutes need no sleeping. Allow spends from a client's bucket or refuses, Wait tells
 * how long a refused client has to hold off, and ClientKey decides which addresses share a bucket.
 */
#include "cloud/http/client_rate.h"

#include <gtest/gtest.h>

namespace xl::cloud {
namespace {

using namespace std::chrono_literals;
using Clock = ClientRate::Clock;

TEST(ClientRateTest, OneAddressSpendsItsBurstAndRefillsWithoutTouchingOthers) {
    ClientRate rate(3, 10s);
    const auto t0 = Clock::time_point{} + 1h;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(rate.Allow("203.0.113.5", t0));
    EXPECT_FALSE(rate.Allow("203.0.113.5", t0));
    EXPECT_EQ(rate.Wait("203.0.113.5", t0), 10s);
    EXPECT_TRUE(rate.Allow("203.0.113.6", t0));
    EXPECT_FALSE(rate.Allow("203.0.113.5", t0 + 9s));
    EXPECT_TRUE(rate.Allow("203.0.113.5", t0 + 10s));
    // Ten seconds give back one request, not the whole burst of three, so the second try at the
    // same instant fails.
    EXPECT_FALSE(rate.Allow("203.0.113.5", t0 + 10s));
}

TEST(ClientRateTest, AnIpv6HostIsOneClientAcrossItsSlash64) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"2001:db8:1:2::1", "2001:db8:1:2:ffff::9", true},
        {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
        {"::ffff:192.0.2.1", "192.0.2.1", true},
        {"192.0.2.1", "192.0.2.2", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClientKey(c.a) == ClientKey(c.b), c.same) << c.a << " " << c.b;
}

TEST(ClientRateTest, TheTableStaysBoundedAndForgetsTheLeastRecentlyUsedFirst) {
    ClientRate rate(1, 60s, 4);
    const auto t0 = Clock::time_point{} + 1h;
    EXPECT_TRUE(rate.Allow("198.51.100.1", t0 + 1s));
    // These 98 clients pass through a table of 4 and are all older than the first one, touched at
    // t0 + 1s. Had that entry been dropped, the client would return with a full bucket and be
    // allowed.
    for (int i = 2; i < 100; ++i) (void)rate.Allow("198.51.100." + std::to_string(i), t0);
    // Entries untouched longest go first; the client touched last keeps its empty bucket.
    EXPECT_FALSE(rate.Allow("198.51.100.1", t0 + 2s));
}

}  // namespace
}  // namespace xl::cloud
