// ed2k links as strangers paste them: what is played, what is refused with a reason, and what
// aMule is handed.
#include "cloud/ed2k/ed2k_link.h"

#include <gtest/gtest.h>

namespace xl::cloud::ed2k {
namespace {

// Written in upper case, while the parsed hash is expected in lower case, so comparing the two
// covers the case folding.
constexpr std::string_view kHash = "0123456789ABCDEF0123456789ABCDEF";

// Joins the fields as given, with no escaping and no checks, so a test can hand a broken name,
// size or hash straight to the parser. The default tail closes the link with a slash; an empty one
// leaves it ending in a bar.
std::string Link(std::string_view name, std::string_view size, std::string_view hash = kHash,
                 std::string_view tail = "/") {
    return "ed2k://|file|" + std::string(name) + "|" + std::string(size) + "|" + std::string(hash) +
           "|" + std::string(tail);
}

TEST(Ed2kLinkTest, ReadsNameSizeHashAndSources) {
    const auto check = ParseEd2kLink(
        Link("%E5%BD%B1%E7%89%87%20One.mkv", "733079552", kHash,
             "h=ABCDEFGHIJKLMNOPQRSTUVWXYZ234567|/|sources,10.77.0.1:4662,host.example:4662,"
             "1.2.3.4:5|/"));
    ASSERT_TRUE(check.link) << check.why;
    EXPECT_EQ(check.link->name, "影片 One.mkv");
    EXPECT_EQ(check.link->size, 733079552u);
    EXPECT_EQ(check.link->hash, "0123456789abcdef0123456789abcdef");
    // A host name is skipped: a link must not make the service look names up for a stranger.
    const std::vector<Ed2kSourceAddress> sources{{"10.77.0.1", 4662}, {"1.2.3.4", 5}};
    EXPECT_EQ(check.link->sources, sources);
    // The canonical form leaves out the h= field and the skipped host, and escapes the name again
    // from its decoded bytes.
    EXPECT_EQ(check.link->Canonical(),
              "ed2k://|file|%E5%BD%B1%E7%89%87%20One.mkv|733079552|"
              "0123456789abcdef0123456789abcdef|/|sources,10.77.0.1:4662,1.2.3.4:5|/");
    // What aMule is handed reads back as the same link.
    const auto again = ParseEd2kLink(check.link->Canonical());
    ASSERT_TRUE(again.link);
    EXPECT_EQ(*again.link, *check.link);
}

TEST(Ed2kLinkTest, AcceptsTheFormsOtherClientsWrite) {
    // The second size is 256 * 2^30 = 274877906944, the largest accepted: the next test refuses
    // one byte more.
    for (const std::string& text : std::vector<std::string>{
             Link("a.avi", "1"), Link("a.avi", "274877906944"),  // 256 GiB
             Link("a.avi", "100", kHash, "p=0123456789ABCDEF0123456789ABCDEF|/"),
             Link("a.avi", "100", kHash, ""),  // no closing slash
             "ED2K://|FILE|a.avi|100|" + std::string(kHash) + "|/",
             Link("%D3%B0%C6%AC.rmvb", "100"),  // CP936, as older sites escaped it
         }) {
        const auto check = ParseEd2kLink(text);
        EXPECT_TRUE(check.link) << text << ": " << check.why;
    }
}

TEST(Ed2kLinkTest, RefusesMalformedLinksWithAReason) {
    std::string many = "sources";
    for (int i = 0; i < 100; ++i) many += ",1.2.3." + std::to_string(i) + ":4662";
    std::string huge = "sources";
    for (int i = 0; i < 10000; ++i) huge += ",1.2.3.4:4662";
    // Name checks must hold after percent-decoding: "..%2Fetc%2Fpasswd" has no slash until it
    // becomes "../etc/passwd". The twenty nines exceed 2^64 - 1, so that size must be refused and
    // not wrap to a smaller number.
    for (const std::string& text : std::vector<std::string>{
             Link("a.avi", "100", "0123456789abcdef0123456789abcde"),   // 31 digits
             Link("a.avi", "100", "0123456789abcdef0123456789abcdeg"),  // not hex
             Link("a.avi", "0"),
             Link("a.avi", "274877906945"),  // over 256 GiB
             Link("a.avi", "-5"),
             Link("a.avi", "99999999999999999999"),
             Link("a/b.avi", "100"),
             Link("..%2Fetc%2Fpasswd", "100"),
             Link("..", "100"),
             Link("a%00.avi", "100"),
             Link("a%0Ab.avi", "100"),
             Link("a%5Cb.avi", "100"),
             Link("", "100"),
             Link(std::string(300, 'x'), "100"),
             Link("a.avi", "100", kHash, "/|" + many + "|/"),
             Link("a.avi", "100", kHash, "/|" + huge + "|/"),
             "ed2k://|server|1.2.3.4|4661|/",
             "ed2k://|file|a.avi|100|/",
             "http://example.com/a.avi",
         }) {
        const auto check = ParseEd2kLink(text);
        EXPECT_FALSE(check.link) << text.substr(0, 80);
        EXPECT_FALSE(check.why.empty());
    }
}

TEST(Ed2kLinkTest, PrivateSourcesAreDroppedUnlessAllowed) {
    const auto check = ParseEd2kLink(Link(
        "a.avi", "100", kHash, "/|sources,127.0.0.1:1,10.0.0.1:2,192.168.1.1:3,8.8.8.8:4662|/"));
    ASSERT_TRUE(check.link);
    const std::vector<Ed2kSourceAddress> public_only{{"8.8.8.8", 4662}};
    // Parsing has kept all four sources; dropping is a separate step on the parsed link. With
    // false, the loopback, 10.x and 192.168.x addresses go.
    EXPECT_EQ(WithAllowedSources(*check.link, false).sources, public_only);
    EXPECT_EQ(WithAllowedSources(*check.link, true).sources.size(), 4u);
}

}  // namespace
}  // namespace xl::cloud::ed2k
