// The movie site and its BT sub-site read as the movie search window reads them: listing pages
// through the entry pattern, programme pages cut at their markers, and every row played the way
// the program plays it.
#include <fstream>
#include <map>
#include <set>

#include "cloud_fixture.h"
#include "platform/ansi_literal.h"
#include "platform/regex.h"
#include "platform/text_util.h"
#include "platform/torrent_reader.h"

namespace xl::cloud::testing {
namespace {

// Every category button's page path, and the first listing's.
constexpr int kCategories[] = {1, 2, 3, 4, 5, 6, 13, 14, 7, 8, 16, 9, 10, 11, 12, 17, 15};

// The three groups of the entry pattern, kept as the page's CP936 bytes, so names are compared
// with Ansi() text.
struct Entry {
    Text target;
    Text name;
    Text year;
};

// The groups are lazy and stop at the first closing tag; greedy ones could run several entries on
// one line together. A page without entries gives an empty list, which WholeCategory takes as the
// end of a category.
std::vector<Entry> Entries(const Text& page) {
    static const Regex pattern("<h3><a href=\"(.*?)\">(.*?)</a>(.*?)</h3>");
    std::vector<Entry> entries;
    for (const auto& m : pattern.FindAll(page))
        entries.push_back({m.Group(1), m.Group(2), m.Group(3)});
    return entries;
}

// The pieces between the occurrences of separator; an empty text has none.
std::vector<Text> Split(const Text& text, const Text& separator) {
    std::vector<Text> pieces;
    // Without this return the last push_back would yield one empty piece, and a source without
    // links would become a row with an empty link in EpisodeRows.
    if (text.empty()) return pieces;
    size_t start = 0;
    // "a###b" gives "a" and "b". A separator at the very end gives a last, empty piece.
    for (size_t at; (at = text.find(separator, start)) != Text::npos; start = at + separator.size())
        pieces.push_back(text.substr(start, at - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

// The caption is "source-link" for direct links, such as "0-1", or "block—item" for downloads,
// such as "12—1".
struct Row {
    Text caption;
    Text link;  // what the program puts into the link box
};

// The thunder form is the address between "AA" and "ZZ", encoded in Base64.
// DownloadLinkAnswersTheLibraryItemsTorrent undoes these steps in reverse order.
Text ThunderWrap(const Text& address) {
    return "thunder://" + Base64Encode("AA" + address + "ZZ");
}

// The episode list a programme page gives, and the links its rows play.
std::vector<Row> EpisodeRows(const Text& page, const Text& bt_base) {
    std::vector<Row> rows;
    // A list is looked for in each piece between the markers, including the text after the last
    // one. Sources count from 0 and links from 1 in the caption, so the second link of the first
    // source is "0-2".
    const auto sources = Split(page, "script>var j=0;for");
    for (size_t k = 1; k <= sources.size(); ++k) {
        const Text list = TextBetween(sources[k - 1], "var GvodUrls = \"", "\";</script>");
        const auto links = Split(list, "###");
        for (size_t j = 1; j <= links.size(); ++j)
            rows.push_back({std::to_string(k - 1) + "-" + std::to_string(j), links[j - 1]});
    }
    // The text before the first marker is piece 1 and would be captioned 11, so the first real
    // block, piece 2, gets 12. That is why a page with one download block ends in the row "12—1".
    const auto blocks = Split(page, "playlist tmb xmlist");
    for (size_t k = 1; k <= blocks.size(); ++k) {
        const Text part = TextBetween(blocks[k - 1], "<dd><div class='mline'><span class='mtitle'>",
                                      "</a></span></div></dd>");
        const auto pieces = Split(part, "return OnDownloadClick_Simple(this,1)");
        // Each button follows its data, so the text after the last button belongs to no row. The
        // loop therefore stops one piece early, unlike the links loop above.
        for (size_t j = 1; j < pieces.size(); ++j) {
            // The two values are joined with a slash to make a path below the BT site:
            // "cid=ab&mc=X.torrent'/>" becomes "ab/X.torrent".
            const auto halves = Split(TextBetween(pieces[j - 1], "cid=", "'/>"), "&mc=");
            Text value;
            for (size_t h = 0; h < halves.size(); ++h) {
                if (h > 0) value += '/';
                value += halves[h];
            }
            Text caption = std::to_string(k + 10);
            caption += Ansi("—");
            caption += std::to_string(j);
            rows.push_back({caption, ThunderWrap(bt_base + value)});
        }
    }
    return rows;
}

Text TorrentHash(const Bytes& torrent) {
    const testkit::TempDir dir;
    const auto path = (dir.path() / "1.torrent").string();
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before TorrentFile opens it.
    std::ofstream(path, std::ios::binary) << torrent;
    // Upper case matches the form of the library's info_hash, with which the result is compared.
    return ToUpperAscii(TorrentFile::Open(path).InfoHash());
}

// The helpers build addresses below the movie site and read its answers the way the search window
// does. Links from EpisodeRows go through PlayedSource, which asks the play page what it would
// play.
class MovieSiteTest : public CloudTest {
  protected:
    // The path is joined directly to the base, so it starts without a slash, just as the targets
    // in the listings do.
    Text Movie(const Text& path) const { return MovieBase() + path; }
    // Page 1 has no suffix: category 3 is "3.html" and its second page "3_2.html".
    Text Category(int n, int page) const {
        Text path = "GvodHtml/" + std::to_string(n);
        if (page != 1) path += '_' + std::to_string(page);
        return Movie(path + ".html");
    }
    // The keyword is converted and escaped, but the page goes in untouched, so a test can send a
    // malformed one such as "1%202".
    Text Search(const std::string& keyword_utf8, const Text& page = "1") const {
        return Movie("search.asp?page=" + page +
                     "&searchword=" + UrlEncodeAnsi(Ansi(keyword_utf8)) + "&searchtype=-1");
    }
    // Every entry of a category, page by page up to the first page without one.
    std::vector<Entry> WholeCategory(int n, int* pages) const {
        std::vector<Entry> all;
        // Counts the pages that hold entries. With three such pages the loop asks for a fourth,
        // finds it empty and returns with *pages at 3. It relies on the site answering a page past
        // the end without entries; a site that repeated its last page would keep it running
        // forever.
        for (*pages = 0;; ++*pages) {
            const Answer answer = Fetch(Category(n, *pages + 1));
            EXPECT_EQ(answer.status, 200) << n << " page " << *pages + 1;
            const auto entries = Entries(answer.body);
            if (entries.empty()) return all;
            all.insert(all.end(), entries.begin(), entries.end());
        }
    }
    // What the play page makes of a link PlayLink hands it; empty when it plays nothing.
    Text PlayedSource(const Text& link) const {
        // The link is escaped as a whole because it has characters of its own, such as "&" and
        // "?", that would otherwise split the query.
        const Answer answer = Fetch(PlayAddress(UrlEncode(link)));
        return TextBetween(answer.body,
                           "<video id=\"player\" controls autoplay playsinline data-src=\"", "\"");
    }
};

TEST_F(MovieSiteTest, EveryCategoryListsItsProgrammesPageByPage) {
    std::map<int, int> pages;
    for (const int n : kCategories) {
        const auto all = WholeCategory(n, &pages[n]);
        EXPECT_FALSE(all.empty()) << "category " << n;
        // The set is new for each category: a programme may stand in several categories, but only
        // once within one, across all its pages.
        std::set<Text> targets;
        for (const auto& e : all) {
            EXPECT_TRUE(e.target.starts_with("GvodPlay/") && e.target.ends_with(".html"))
                << e.target;
            EXPECT_FALSE(e.name.empty());
            EXPECT_EQ(e.year.size(), 4u) << e.year;
            EXPECT_TRUE(targets.insert(e.target).second) << "listed twice: " << e.target;
        }
    }
    // These lower bounds make sure that paging is really exercised; a listing on one page would
    // pass the checks above without it.
    for (const int n : {1, 3, 16}) EXPECT_GE(pages[n], 3) << "category " << n;
    for (const int n : {2, 4, 6, 9}) EXPECT_GE(pages[n], 2) << "category " << n;
    EXPECT_GT(pages[15], pages[16]) << "the latest list holds every programme";
}

TEST_F(MovieSiteTest, PageSuffixesOutOfRangeAreRealPagesWithoutEntries) {
    // The first page is full at ten entries, and the second must begin with another programme, so
    // the suffix is known to work before bad ones are tried.
    const auto first = Entries(Fetch(Category(3, 1)).body);
    const auto second = Entries(Fetch(Category(3, 2)).body);
    ASSERT_EQ(first.size(), 10u);
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first[0].target, second[0].target);
    // Zero, negative numbers, a page past the end and a number too big for a signed 64-bit integer
    // all count as out of range. They answer 200, while a suffix that is no number gets a 404 in
    // BadInputGetsClearAnswers.
    for (const Text suffix : {"_0", "_-1", "_-20", "_99", "_99999999999999999999"}) {
        const Answer answer = Fetch(Movie("GvodHtml/3" + suffix + ".html"));
        EXPECT_EQ(answer.status, 200) << suffix;
        EXPECT_TRUE(Entries(answer.body).empty()) << suffix;
        EXPECT_NE(answer.body.find("search.asp"), Text::npos) << "a page with its search form";
    }
}

TEST_F(MovieSiteTest, KeywordSearchReadsGbkEscapes) {
    // A set makes the order of the results irrelevant.
    std::set<Text> names;
    for (const auto& e : Entries(Fetch(Search("时光")).body)) names.insert(e.name);
    EXPECT_EQ(names, (std::set<Text>{Ansi("旧时光"), Ansi("时光信箱")}));
    // Every word counts, and the library's own items are programmes too.
    for (const char* words : {"时光 信箱", "时光　信箱", " 信箱  时光 "}) {
        const auto both = Entries(Fetch(Search(words)).body);
        ASSERT_EQ(both.size(), 1u) << words;
        EXPECT_EQ(both[0].name, Ansi("时光信箱"));
    }
    const auto series = Entries(Fetch(Search(kSeries)).body);
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0].name, Ansi(kSeries));
    for (const Text page : {"0", "-1", "2"}) {
        const Answer answer = Fetch(Search("时光", page));
        EXPECT_EQ(answer.status, 200) << page;
        EXPECT_TRUE(Entries(answer.body).empty()) << page;
    }
}

TEST_F(MovieSiteTest, EmptyKeywordAnswersAPageWithoutEntries) {
    // The last address has no parameters at all, so the page and the search type must be optional
    // as well.
    for (const Text& address : {Search(""), Search("   "), Movie("search.asp")}) {
        const Answer answer = Fetch(address);
        EXPECT_EQ(answer.status, 200) << address;
        EXPECT_TRUE(answer.HasHeader("Content-Type: text/html; charset=GBK"));
        EXPECT_TRUE(Entries(answer.body).empty()) << address;
    }
}

// Every programme's page, cut as the program cuts it, gives rows that all play: magnet links
// through the on-demand listing, everything else through the play page.
TEST_F(MovieSiteTest, EveryProgrammePageGivesRowsThatPlay) {
    int pages = 0;
    const auto all = WholeCategory(15, &pages);
    ASSERT_GT(all.size(), 100u);
    // Programmes share links, so the answers are kept by link and the play page is not asked again
    // for one already seen.
    std::map<Text, Text> played;  // link to the source the play page plays, asked once each
    for (const auto& entry : all) {
        const Answer page = Fetch(MovieBase() + entry.target);
        ASSERT_EQ(page.status, 200) << entry.target;
        const auto rows = EpisodeRows(page.body, BtBase());
        // An ASSERT, because the first two rows and the last are read by position below.
        ASSERT_GE(rows.size(), 4u) << entry.target;
        EXPECT_EQ(rows[0].caption, "0-1");
        // The row right after "0-1" already belongs to the second source, so the first source has
        // exactly one link.
        EXPECT_EQ(rows[1].caption, "1-1");
        EXPECT_EQ(rows.back().caption, "12" + Ansi("—") + "1") << "one download block";
        for (const auto& row : rows) {
            if (row.link.starts_with("magnet:?xt=urn:btih:")) {
                // The prefix is 20 characters long and is followed by the info hash as 40 hex
                // digits. A magnet row need only name an item of the library; the play page is not
                // asked for it.
                const Text hash = row.link.substr(20, 40);
                EXPECT_NE(service_->Library().Find(hash), nullptr) << row.link;
                continue;
            }
            if (!played.count(row.link)) played[row.link] = PlayedSource(row.link);
            EXPECT_NE(played[row.link].find("/media/"), Text::npos)
                << entry.target << " " << row.link;
        }
    }
    // And what the play pages play is there: the library's media, relative or direct.
    std::set<Text> sources;
    for (const auto& [link, src] : played) sources.insert(src);
    for (const auto& src : sources) {
        // A source that starts with a slash is relative to the web service and needs its base;
        // others are complete addresses.
        const Answer media = Fetch(src.starts_with("/") ? Web(src) : src);
        EXPECT_EQ(media.status, 200) << src;
        EXPECT_FALSE(media.body.empty()) << src;
    }
}

TEST_F(MovieSiteTest, DownloadLinkAnswersTheLibraryItemsTorrent) {
    const auto found = Entries(Fetch(Search(kSeries)).body);
    ASSERT_EQ(found.size(), 1u);
    const auto rows = EpisodeRows(Fetch(MovieBase() + found[0].target).body, BtBase());
    ASSERT_FALSE(rows.empty());
    // The download block's row comes last, after the rows of the direct sources.
    const Text thunder = rows.back().link;
    const Bytes inner = Base64Decode(thunder.substr(10));
    const Text address = inner.substr(2, inner.size() - 4);
    ASSERT_TRUE(address.starts_with(BtBase()) && address.ends_with(".torrent")) << address;
    const Answer torrent = Fetch(address);
    EXPECT_EQ(torrent.status, 200);
    EXPECT_TRUE(torrent.HasHeader("Content-Type: application/x-bittorrent"));
    // The info hash covers the torrent's info dictionary, so equal hashes mean the same files,
    // whatever else the torrent carries.
    EXPECT_EQ(TorrentHash(torrent.body), Item(kSeries).info_hash);
}

TEST_F(MovieSiteTest, PlayPagePlaysAThunderWrappedTorrentOfTheSubSite) {
    const std::string hash = Item(kSeries).info_hash;
    // The folder is the hash's first two digits in lower case, while the file name keeps the hash
    // in the library's own form.
    const Text address = BtBase() + ToLowerAscii(hash.substr(0, 2)) + "/" + hash + ".torrent";
    const Answer page = Fetch(PlayAddress(UrlEncode(ThunderWrap(address))));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(TextBetween(page.body,
                          "<video id=\"player\" controls autoplay playsinline data-src=\"", "\""),
              "/media/" + hash + "/0");
    const Text files = TextBetween(page.body, "<ol id=\"files\">", "</ol>");
    for (const char* name : {"第1集.webm", "第2集.webm", "第3集.webm"})
        EXPECT_NE(files.find(Ansi(name)), Text::npos) << name;
    // Torrents that are not the sub-site's library torrents are refused, never fetched.
    const std::string other = hash.substr(0, 39) + (hash.back() == '0' ? "1" : "0");
    // The second address has a valid library path on another host and port: the path alone must
    // not be enough.
    for (const Text& refused :
         {BtBase() + ToLowerAscii(other.substr(0, 2)) + "/" + other + ".torrent",
          Text("http://127.0.0.1:9/") + ToLowerAscii(hash.substr(0, 2)) + "/" + hash +
              ".torrent"}) {
        const Answer answer = Fetch(PlayAddress(UrlEncode(ThunderWrap(refused))));
        // A refusal is not an HTTP error: the play page answers 200 and says in its body that it
        // cannot play the link.
        EXPECT_EQ(answer.status, 200) << refused;
        EXPECT_NE(answer.body.find("id=\"unplayable\""), Text::npos) << refused;
    }
}

TEST_F(MovieSiteTest, BadInputGetsClearAnswers) {
    struct Case {
        const char* what;
        Text address;
        std::set<int> statuses;
    };
    const Text long_keyword = UrlEncodeAnsi(Text(10'000, 'a'));
    const Text long_gbk(300, '\xB0');
    // Length is judged at two levels: an address that is too long as a whole gets 414, while a
    // keyword of 257 bytes in an acceptable address gets 400. For searches a page that is no
    // number is a 400, but a huge number is only a page without entries. In paths, names that
    // match nothing get 404.
    const Case cases[] = {
        {"keyword of 10,000 bytes", Movie("search.asp?page=1&searchword=" + long_keyword), {414}},
        {"keyword over the bound", Search(Text(257, 'a')), {400}},
        {"CP936 cut in half", Movie("search.asp?page=1&searchword=%B0&searchtype=-1"), {400}},
        {"no CP936 at all", Movie("search.asp?page=1&searchword=%FF%FE%80&searchtype=-1"), {400}},
        {"page of letters", Search("a", "abc"), {400}},
        {"page with blanks", Search("a", "1%202"), {400}},
        {"page far beyond", Search("a", "99999999999999999999999"), {200}},
        {"category page of letters", Movie("GvodHtml/3_x.html"), {404}},
        {"unknown category", Movie("GvodHtml/99.html"), {404}},
        {"negative category", Movie("GvodHtml/-3.html"), {404}},
        {"long category name", Movie("GvodHtml/" + Text(200, '1') + ".html"), {404}},
        {"overlong path", Movie("GvodHtml/" + Text(9000, '1') + ".html"), {414}},
        {"unknown programme", Movie("GvodPlay/999999.html"), {404}},
        {"programme number too long", Movie("GvodPlay/" + Text(40, '9') + ".html"), {404}},
        {"torrent of no item", BtBase() + "00/" + Text(40, '0') + ".torrent", {404}},
        {"torrent in the wrong folder",
         BtBase() + "zz/" + Item(kMovie).info_hash + ".torrent",
         {404}},
    };
    for (const auto& c : cases) {
        const Answer answer = Fetch(c.address);
        EXPECT_TRUE(c.statuses.count(answer.status)) << c.what << ": " << answer.status;
        // An error answer must not look like a listing either, since the search window reads
        // entries from whatever text it gets.
        EXPECT_TRUE(Entries(answer.body).empty()) << c.what;
    }
    // One ordinary request at the end shows that none of the bad ones brought the service down.
    EXPECT_EQ(Fetch(Category(1, 1)).status, 200) << "still serving";
}

}  // namespace
}  // namespace xl::cloud::testing
