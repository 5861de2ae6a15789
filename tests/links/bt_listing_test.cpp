#include <gtest/gtest.h>

#include <climits>

#include "links/bt_resolver.h"
#include "links/bt_selector.h"
#include "platform/codepage.h"
#include "platform/regex.h"
#include "recording_controls.h"

namespace xl {
namespace {

Text Gbk(const char* utf8) {
    return codepage::Utf8ToAnsi(utf8);
}

TEST(BtListing, EntriesInListingOrderWithDecodedNames) {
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
    EXPECT_EQ(FlattenListing(R"({"a": {"b"}})"), "\r\n\"a\": \r\n\"b\"\r\n\r\n");
}

TEST(BtListing, MarkersMustMatchExactly) {
    EXPECT_EQ(FirstIndex(R"("subfile_list": [{"index": 0, "url_hash": "x")"), "0");
    EXPECT_EQ(FirstIndex(R"("subfile_list":[{"index": 0, "url_hash": "x")"), "");
    EXPECT_EQ(FirstIndex(""), "");
}

TEST(BtListing, IndexValues) {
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
    EXPECT_FALSE(IsSendableHash("a b"));
    EXPECT_FALSE(IsSendableHash("ab\r\nHost: x"));
    EXPECT_FALSE(IsSendableHash("a\x7F"));
}

// The entries as the whole flattened listing gave them in one search, for comparison with the
// line-by-line search.
std::vector<std::pair<Text, int>> EntriesOfWholeText(std::string_view flat) {
    const Regex file(R"re("index": (.*?), "url_hash": "(.*?)", "name": "(.*?)")re");
    std::vector<std::pair<Text, int>> out;
    for (const RegexMatch& m : file.FindAll(flat))
        out.emplace_back(
            Gbk("      视频") + std::to_string(out.size() + 1) + ":" + DecodeFileName(m.Group(3)),
            IndexValue(m.Group(1)));
    return out;
}

// Searching line by line rests on "." not matching LF; listings that put several objects, stray
// keys, CR and LF in odd places must give what one search of the whole text gives.
TEST(BtListing, LineByLineSearchEqualsWholeText) {
    ASSERT_TRUE(Regex("a.b").FindAll("a\nb").empty());
    ASSERT_EQ(Regex("a.b").FindAll("a\rb").size(), 1u);
    const Text listings[] = {
        R"({"subfile_list": [{"index": 1, "url_hash": "a", "name": "x"}, {"index": 2, "url_hash": "b", "name": "y"}]})",
        // No braces: several objects on one line, one lazy group running into the next object.
        R"("index": 1, "url_hash": "a", "name": "x", "index": 2, "url_hash": "b", "name": "y")",
        R"("index": 1, "index": 2, "url_hash": "a", "name": "x")",
        // A line break inside an object: nothing of it matches, the next object does.
        "{\"index\": 1, \"url_hash\": \"a\n\", \"name\": \"x\"}{\"index\": 2, \"url_hash\": "
        "\"b\", \"name\": \"y\r\"}",
        "\"index\": \r\n\"index\": 3, \"url_hash\": \"\", \"name\": \"%E4%B8%AD\"\n",
        R"("index": 7, "url_hash": "", "name": "")",
        R"("index": )",
        "",
    };
    for (const Text& listing : listings) {
        const Text flat = FlattenListing(listing);
        std::vector<std::pair<Text, int>> ours;
        for (const BtEntry& e : ListingEntries(flat)) ours.emplace_back(e.text, e.value);
        EXPECT_EQ(ours, EntriesOfWholeText(flat)) << listing;
    }
}

TEST(BtListing, FlattenReplacesEveryBraceInLongRuns) {
    const Text text = std::string(100000, 'x') + "{" + std::string(5, 'y') + "}}" + "{";
    EXPECT_EQ(FlattenListing(text),
              std::string(100000, 'x') + "\r\n" + std::string(5, 'y') + "\r\n\r\n\r\n");
    EXPECT_EQ(FlattenListing("no braces"), "no braces");
    EXPECT_EQ(FlattenListing(""), "");
}

// Filling from a listing just received leaves the selector and state.BtListing as filling from
// state.BtListing does.
TEST(BtListing, FillFromListingMatchesFillFromState) {
    const Text listings[] = {
        R"({"subfile_list": [{"index": 4, "url_hash": "u1", "name": "a"}, {"index": 9, "url_hash": "u2", "name": "b"}]})",
        R"({"ret": 0, "index": "none"})",
        R"({"ret": 1})",
    };
    for (const Text& listing : listings) {
        LinkState from_state;
        testing::RecordingControls a;
        a.selector = {{"old", 1}};
        from_state.BtListing.Set(listing);
        FillBtSelector(from_state, a);

        LinkState direct;
        testing::RecordingControls b;
        b.selector = {{"old", 1}};
        FillBtSelectorFrom(direct, b, listing);

        EXPECT_EQ(a.selector, b.selector) << listing;
        EXPECT_EQ(a.current, b.current);
        EXPECT_EQ(a.enabled, b.enabled);
        EXPECT_EQ(from_state.BtListing.Get(), direct.BtListing.Get());
        const bool used = listing.find("index") != Text::npos;
        EXPECT_EQ(direct.BtListing.Get(), used ? FlattenListing(listing) : listing);
    }
}

}  // namespace
}  // namespace xl
