#include <gtest/gtest.h>

#include "platform/md5.h"
#include "platform/regex.h"

namespace xl {
namespace {

TEST(Regex, AllMatchesInOrderWithNonGreedyGroups) {
    const Regex re(R"re("index": (.*?), "url_hash": "(.*?)", "name": "(.*?)")re");
    ASSERT_TRUE(re.IsValid());
    const std::string listing =
        "\r\n\"index\": 0, \"url_hash\": \"AA\", \"name\": \"a%20b\", \"size\": 1\r\n, \r\n"
        "\"index\": 12, \"url_hash\": \"BB\", \"name\": \"\xD6\xD0\"\r\n";
    const auto m = re.FindAll(listing);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].Group(1), "0");
    EXPECT_EQ(m[0].Group(3), "a%20b");
    EXPECT_EQ(m[1].Group(1), "12");
    EXPECT_EQ(m[1].Group(3), "\xD6\xD0");  // bytes, not UTF-8
    EXPECT_EQ(m[1].Group(9), "");
}

TEST(Regex, EmptyMatchesEndAndBadPatternsNeverMatch) {
    EXPECT_EQ(Regex("x*").FindAll("ab").size(), 3u);
    const Regex bad("(unclosed");
    EXPECT_FALSE(bad.IsValid());
    EXPECT_TRUE(bad.FindAll("(unclosed").empty());
}

TEST(Regex, HostileSubjectEndsAtTheMatchLimit) {
    // Nested quantifiers backtrack exponentially on a subject that nearly matches.
    const Regex re("ok|(a+)+b");
    // The "b" at the end keeps PCRE2's required-character shortcut from skipping the work.
    const std::string subject = "ok " + std::string(40, 'a') + "c b ok";
    const auto m = re.FindAll(subject);
    ASSERT_EQ(m.size(), 1u);  // the search stopped at the limit, keeping what it had
    EXPECT_EQ(m[0].Group(0), "ok");
}

TEST(Md5Hex, KnownDigestsInUpperCase) {
    EXPECT_EQ(Md5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(Md5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(Md5Hex(Md5Hex("abc")).size(), 32u);
}

}  // namespace
}  // namespace xl

namespace xl {
namespace {

TEST(Regex, LongRepetitionsOutgrowingTheJitStackStillMatch) {
    const std::string subject = "<" + std::string(30000, 'a') + "b>";
    const auto m = Regex("<((a|b)*)>").FindAll(subject);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].Group(1).size(), 30001u);
}

}  // namespace
}  // namespace xl
