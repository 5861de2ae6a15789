/*
 * Feeds a table of IPv4 and IPv6 literals to IsPublicAddress and compares each verdict with the
 * expected one, including IPv6 forms that carry an IPv4 address.
 */
#include "cloud/fetch/target_policy.h"

#include <gtest/gtest.h>

namespace xl::cloud {
namespace {

TEST(TargetPolicyTest, OnlyPublicAddressesMayBeNamedByARequest) {
    const struct {
        const char* address;
        bool is_public;
    } cases[] = {
        {"93.184.216.34", true},
        {"8.8.8.8", true},
        {"2606:4700::1111", true},
        {"127.0.0.1", false},
        {"127.255.0.9", false},
        {"10.1.2.3", false},
        {"172.16.0.1", false},
        {"172.31.255.255", false},
        {"172.32.0.1", true},
        {"192.168.0.1", false},
        {"169.254.169.254", false},
        {"100.64.0.1", false},
        {"0.0.0.0", false},
        {"224.0.0.1", false},
        {"255.255.255.255", false},
        {"198.18.0.1", false},
        {"::", false},
        {"::1", false},
        {"fe80::1", false},
        {"fd00::1", false},
        {"ff02::1", false},
        {"::ffff:127.0.0.1", false},
        {"::ffff:8.8.8.8", true},
        {"64:ff9b::a00:1", false},
        {"64:ff9b::808:808", true},
        {"::10.0.0.1", false},
    };
    // make_address throws on a malformed literal, so a mistyped row fails the test.
    for (const auto& c : cases)
        EXPECT_EQ(IsPublicAddress(boost::asio::ip::make_address(c.address)), c.is_public)
            << c.address;
}

}  // namespace
}  // namespace xl::cloud
