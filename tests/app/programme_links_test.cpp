// A programme's detail page cut into episode rows: play sources, BT blocks, the markers out of
// order, pages far too large, what a row plays, and a page fetched from a loopback site.
#include "app/programme_links.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testkit/httplib_server.h"

namespace xl {
namespace {

constexpr char kBt[] = "http://bt.test/";
constexpr char kDash[] = "\xA1\xAA";  // "—" in GBK

std::string Source(const std::string& list) {
    return "<script>var GvodUrls = \"" + list + "\";</script>\r\n";
}
constexpr char kSourceBlock[] = "<script>var j=0;for(;;){}</script>\r\n";

// One BT block: its marker and its used part holding the links.
std::string BtBlock(const std::vector<std::string>& values) {
    std::string part =
        "<div class='playlist tmb xmlist'><dl><dd><div class='mline'><span "
        "class='mtitle'>";
    for (const auto& v : values) part += "cid=" + v + "'/> return OnDownloadClick_Simple(this,1)";
    return part + "tail</a></span></div></dd></dl></div>\r\n";
}

using Rows = std::vector<std::pair<std::string, std::string>>;

Rows Parse(const std::string& page) {
    Rows rows;
    for (const EpisodeRow& r : ParseProgrammePage(page, kBt))
        rows.emplace_back(r.caption, r.address);
    return rows;
}

std::string Bt(int block, int link) {
    return std::to_string(block) + kDash + std::to_string(link);
}

TEST(ProgrammeLinks, TwoSourcesThenBtRows) {
    const std::string page = "<html>" + Source("ed2k://a###http://b/2.mkv###magnet:?c") +
                             kSourceBlock + Source("d###e") + kSourceBlock +
                             BtBlock({"123&mc=456", "7&mc=8&mc=9"}) + BtBlock({"x"}) + "</html>";
    const Rows expected = {
        {"0-1", "ed2k://a"},
        {"0-2", "http://b/2.mkv"},
        {"0-3", "magnet:?c"},
        {"1-1", "d"},
        {"1-2", "e"},
        // The part before the first BT marker is block 1 and holds none.
        {Bt(12, 1), std::string(kBt) + "123/456"},
        {Bt(12, 2), std::string(kBt) + "7/8/9"},
        {Bt(13, 1), std::string(kBt) + "x"},
    };
    EXPECT_EQ(Parse(page), expected);
}

TEST(ProgrammeLinks, SplittingKeepsEmptyPieces) {
    const struct {
        std::string page;
        Rows rows;
    } cases[] = {
        {Source("a######b"), {{"0-1", "a"}, {"0-2", ""}, {"0-3", "b"}}},
        {Source("a###"), {{"0-1", "a"}, {"0-2", ""}}},
        {Source(""), {}},
        {kSourceBlock + Source("a"), {{"1-1", "a"}}},
        // The piece after the last BT separator is never used; no separator, no row.
        {BtBlock({}), {}},
        {"playlist tmb xmlist<dd><div class='mline'><span class='mtitle'>cid=1'/>"
         "</a></span></div></dd>",
         {}},
        // A link piece without its value markers gives the sub-site base alone.
        {"playlist tmb xmlist<dd><div class='mline'><span class='mtitle'>no value"
         "return OnDownloadClick_Simple(this,1)</a></span></div></dd>",
         {{Bt(12, 1), kBt}}},
        // "&mc=" only in that letter case.
        {BtBlock({"1&MC=2"}), {{Bt(12, 1), std::string(kBt) + "1&MC=2"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(Parse(c.page), c.rows) << c.page;
}

TEST(ProgrammeLinks, MarkersOutOfOrderOrNested) {
    const struct {
        std::string page;
        Rows rows;
    } cases[] = {
        {"", {}},
        {"<html>502 Bad Gateway</html>", {}},
        {"\";</script>var GvodUrls = \"a###b", {}},
        // The first start marker counts, so a nested one is part of the list.
        {"var GvodUrls = \"var GvodUrls = \"a\";</script>\";</script>",
         {{"0-1", "var GvodUrls = \"a"}}},
        // The end marker in the next block does not close a list in this one.
        {"var GvodUrls = \"a" + std::string(kSourceBlock) + "\";</script>", {}},
        {"playlist tmb xmlist</a></span></div></dd><dd><div class='mline'><span "
         "class='mtitle'>cid=1'/>return OnDownloadClick_Simple(this,1)",
         {}},
        {"playlist tmb xmlist<dd><div class='mline'><span class='mtitle'>'/>cid=1"
         "return OnDownloadClick_Simple(this,1)</a></span></div></dd>",
         {{Bt(12, 1), kBt}}},
    };
    for (const auto& c : cases) EXPECT_EQ(Parse(c.page), c.rows) << c.page;
}

TEST(ProgrammeLinks, ManyLinksListedUpToTheBound) {
    std::string list;
    for (int i = 1; i <= 10'000; ++i) list += (i > 1 ? "###" : "") + std::to_string(i);
    auto rows = ParseProgrammePage(Source(list) + BtBlock({"b"}), kBt);
    ASSERT_EQ(rows.size(), 10'001u);
    EXPECT_EQ(rows[9'999].caption, "0-10000");
    EXPECT_EQ(rows[9'999].address, "10000");
    EXPECT_EQ(rows.back().caption, Bt(12, 1));

    // 20 MB of separators: the list stops at the bound and no BT row follows.
    const std::string page = Source(std::string(20 << 20, '#')) + BtBlock({"b"});
    rows = ParseProgrammePage(page, kBt);
    ASSERT_EQ(rows.size(), kMaxEpisodeRows);
    EXPECT_EQ(rows.back().caption, "0-" + std::to_string(kMaxEpisodeRows));

    // 20 MB without a single marker, and 20 MB of BT separators outside any used part.
    EXPECT_TRUE(ParseProgrammePage(std::string(20 << 20, 'x'), kBt).empty());
    std::string bt_noise;
    while (bt_noise.size() < (20u << 20)) bt_noise += "playlist tmb xmlist cid=1'/>";
    EXPECT_TRUE(ParseProgrammePage(bt_noise, kBt).empty());
}

TEST(ProgrammeLinks, WhatARowPlays) {
    EXPECT_EQ(ThunderWrap("x"), "thunder://QUF4Wlo=");
    EXPECT_EQ(EpisodeLink({Bt(11, 1), "x"}), "thunder://QUF4Wlo=");
    // Played as listed whatever the scheme, also one that looks like a thunder link.
    for (const char* link : {"ed2k://|file|a|1|H|/", "thunder://QUF4Wlo=", "ftp://h/a b", ""})
        EXPECT_EQ(EpisodeLink({"0-1", link}), link);
    // Only the full-width dash marks a BT row.
    EXPECT_EQ(EpisodeLink({"11-1", "x"}), "x");
}

TEST(ProgrammeLinks, FetchedFromALoopbackSite) {
    testkit::HttplibServer site;
    site.server().Get("/p/1.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Source("a###b") + BtBlock({"1&mc=2"}), "text/html");
    });
    site.server().Get("/huge.html", [](const httplib::Request&, httplib::Response& res) {
        std::string big = Source("a");
        big.resize(kDetailPageBound + 1, ' ');
        res.set_content(big, "text/html");
    });
    site.Start();
    const auto rows = FetchProgramme(site.base() + "/p/1.html", kBt);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].address, std::string(kBt) + "1/2");
    EXPECT_TRUE(FetchProgramme(site.base() + "/huge.html", kBt).empty());
}

}  // namespace
}  // namespace xl
