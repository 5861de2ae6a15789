/*
 * Follows a torrent listing from the server's text to the entries shown for choosing.
 * FlattenListing() splits the objects into lines, ListingEntries() turns them into numbered names
 * with their index, and the smaller tests pin the helpers for markers, numbers, names and
 * addresses. Expected names go through Gbk() because the results are ANSI bytes while the literals
 * here are UTF-8.
 */
#include <gtest/gtest.h>

#include <climits>

#include "links/bt_resolver.h"
#include "links/bt_selector.h"
#include "platform/codepage.h"

namespace xl {
namespace {

Text Gbk(const char* utf8) {
    return codepage::Utf8ToAnsi(utf8);
}

TEST(BtListing, EntriesInListingOrderWithDecodedNames) {
    // The number in a name counts entries from 1, while value keeps the listing's own index, here
    // 4, 9 and 12. Names are unescaped twice: %2525E8 becomes %25E8, then %E8, and stays so.
    const Text listing =
        R"({"subfile_list": [{"index": 4, "url_hash": "u1", "name": "%E8%A7%86.mkv"}, )"
        R"({"index": 9, "url_hash": "u2", "name": "%25E8%25A7%2586.mkv"}, )"
        R"({"index": 12, "url_hash": "u3", "name": "%2525E8%2525A7%252586.mkv"}]})";
    EXPECT_EQ(FirstIndex(listing), "4");
    const std::vector<BtEntry> entries = ListingEntries(FlattenListing(listing));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, Gbk("      视频1:视.mkv"));
    EXPECT_EQ(entries[0].value, 4);
    EXPECT_EQ(entries[1].text, Gbk("      视频2:视.mkv"));  // encoded twice
    EXPECT_EQ(entries[1].value, 9);
    EXPECT_EQ(entries[2].text, Gbk("      视频3:%E8%A7%86.mkv"));  // three times: one level stays
    EXPECT_EQ(entries[2].value, 12);
}

// Without the braces turned into line breaks a lazy group runs on into the next file object.
TEST(BtListing, FlattenPutsEachObjectOnItsOwnLine) {
    // Two opening and two closing braces give four line breaks.
    EXPECT_EQ(FlattenListing(R"({"a": {"b"}})"), "\r\n\"a\": \r\n\"b\"\r\n\r\n");
}

TEST(BtListing, MarkersMustMatchExactly) {
    EXPECT_EQ(FirstIndex(R"("subfile_list": [{"index": 0, "url_hash": "x")"), "0");
    // Only the space after the colon is missing, and nothing is found.
    EXPECT_EQ(FirstIndex(R"("subfile_list":[{"index": 0, "url_hash": "x")"), "");
    EXPECT_EQ(FirstIndex(""), "");
}

TEST(BtListing, IndexValues) {
    // Reads a leading number and ignores what follows it; no number gives 0, and values out of
    // range stop at the limits of int.
    const std::pair<const char*, int> cases[] = {
        {"7", 7},
        {"-2", -2},
        {"12ab", 12},
        {"abc", 0},
        {"", 0},
        {"\"3\"", 0},
        {"+5", 5},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(IndexValue(text), value) << text;
}

TEST(BtListing, FileNames) {
    // A plus sign stays a plus sign, unlike in form encoding.
    EXPECT_EQ(DecodeFileName("a+b%20c"), "a+b c");
    EXPECT_EQ(DecodeFileName("100%"), "100%");
    EXPECT_EQ(DecodeFileName("%E4%B8%AD%2541"), Gbk("中A"));
    // A plain "%" left after one round is no escape: the characters around it survive.
    EXPECT_EQ(DecodeFileName("100%25%E8%BF%9B%E5%BA%A6"), Gbk("100%进度"));
}

TEST(BtListing, ListingAddressAndSendableHashes) {
    EXPECT_EQ(ListingAddress("http://h:1", "AB"),
              "http://h:1/req_subBT/info_hash/AB/req_num/1000/req_offset/0");
    EXPECT_TRUE(IsSendableHash("ab/c:d?e"));
    EXPECT_TRUE(IsSendableHash(Gbk("视频")));
    // ListingAddress() puts the hash into the path as it is, where a space or line break would end
    // the request target early.
    EXPECT_FALSE(IsSendableHash("a b"));
    EXPECT_FALSE(IsSendableHash("ab\r\nHost: x"));
    EXPECT_FALSE(IsSendableHash("a\x7F"));
}

}  // namespace
}  // namespace xl
