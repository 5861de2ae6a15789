// The movie site's listing addresses for every paging path, the entries picked out of a page,
// pages that hold none or far too many, and a listing fetched from a loopback site.
#include "app/movie_listing.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/ansi_literal.h"
#include "testkit/httplib_server.h"
#include "testkit/ports.h"

namespace xl {
namespace {

// Ends in a slash because the address functions append their path directly.
constexpr char kBase[] = "http://m.test/";

// Writes one entry in the form the parser looks for: the link directly after the heading tag, all
// on one line. Whatever stands between the end of the link and the end of the heading, here rest,
// becomes the year.
std::string Entry(const std::string& target, const std::string& name, const std::string& rest) {
    return "<li><h3><a href=\"" + target + "\">" + name + "</a>" + rest + "</h3></li>\r\n";
}

// Page 1 is the bare category name; other numbers are appended after an underscore. Zero and
// negative pages are not corrected: page -1 gives "3_-1.html".
TEST(MovieListing, CategoryAddressForEveryPage) {
    const struct {
        int page;
        const char* tail;
    } cases[] = {
        {1, "GvodHtml/3.html"},   {2, "GvodHtml/3_2.html"},   {3, "GvodHtml/3_3.html"},
        {0, "GvodHtml/3_0.html"}, {-1, "GvodHtml/3_-1.html"}, {-12, "GvodHtml/3_-12.html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CategoryPageAddress(kBase, "GvodHtml/3", c.page), std::string(kBase) + c.tail)
            << c.page;
    EXPECT_EQ(CategoryPageAddress(kBase, kFirstMovieCategory, 1),
              std::string(kBase) + "GvodHtml/15.html");
}

// Unlike a category address, a search address names its page even when that is 1. An empty keyword
// still leaves its parameter in place.
TEST(MovieListing, SearchAddressForEveryPageAndKeyword) {
    const struct {
        int page;
        Text keyword;
        const char* tail;
    } cases[] = {
        {1, "abc", "search.asp?page=1&searchword=abc&searchtype=-1"},
        {2, "abc", "search.asp?page=2&searchword=abc&searchtype=-1"},
        {0, "abc", "search.asp?page=0&searchword=abc&searchtype=-1"},
        {-3, "abc", "search.asp?page=-3&searchword=abc&searchtype=-1"},
        {1, "", "search.asp?page=1&searchword=&searchtype=-1"},
        // Each GBK byte escaped as it is; blanks and signs too.
        {1, Ansi("中国 a+b"), "search.asp?page=1&searchword=%D6%D0%B9%FA%20a%2Bb&searchtype=-1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchPageAddress(kBase, c.page, c.keyword), std::string(kBase) + c.tail)
            << c.page << " " << c.keyword;
}

// Paging back from page 1 reaches 0 and then negative numbers, which is why the address tests
// cover those. At the ends of int the page stays put, because signed overflow is undefined in C++.
TEST(MovieListing, PagingStepsWithoutBoundsButNeverWraps) {
    EXPECT_EQ(StepMoviePage(1, -1), 0);
    EXPECT_EQ(StepMoviePage(0, -1), -1);
    EXPECT_EQ(StepMoviePage(2, 1), 3);
    EXPECT_EQ(StepMoviePage(INT_MAX, 1), INT_MAX);
    EXPECT_EQ(StepMoviePage(INT_MIN, -1), INT_MIN);
}

TEST(MovieListing, EntriesNumberedFromOneWithFieldsAsTheyStand) {
    // The h2 heading and the h3 without a link must not be counted, so three rows remain. Blanks,
    // tags and "&amp;" come back undecoded and untrimmed, and an entry with empty fields still
    // takes a number.
    const Text page = "<html><h2>x</h2>\r\n" + Entry("GvodHtml/15/1.html", Ansi("天下 "), " 2010") +
                      Entry("a.html?x=1&amp;y", "<b>B&amp;</b>", "<span>(1999)</span>") +
                      Entry("", "", "") + "<h3>no link</h3></html>";
    const auto rows = ParseListingPage(page);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].number, "1");
    EXPECT_EQ(rows[0].target, "GvodHtml/15/1.html");
    EXPECT_EQ(rows[0].name, Ansi("天下 "));
    EXPECT_EQ(rows[0].year, " 2010");
    EXPECT_EQ(rows[1].number, "2");
    EXPECT_EQ(rows[1].target, "a.html?x=1&amp;y");
    EXPECT_EQ(rows[1].name, "<b>B&amp;</b>");
    EXPECT_EQ(rows[1].year, "<span>(1999)</span>");
    EXPECT_EQ(rows[2].number, "3");
    EXPECT_EQ(rows[2].target, "");
}

TEST(MovieListing, PagesWithoutEntriesListNothing) {
    // The tags match in lower case only, so the upper-case heading gives no row.
    const Text pages[] = {
        "",
        "<html>404 Not Found</html>",
        // A heading broken over two lines is not an entry.
        "<h3><a href=\"a\">b</a>\r\n2010</h3>",
        "<H3><A HREF=\"a\">b</A></H3>",
        // Half an entry, repeated: the search ends, early if it must.
        [] {
            // Every one of the 100,000 starts, 16 characters each and 1.6 MB together, lacks its
            // closing part. A search that scans on to the end of the page from each start would
            // take far too long.
            Text t;
            for (int i = 0; i < 100'000; ++i) t += "<h3><a href=\"x\">";
            return t;
        }(),
    };
    for (const Text& page : pages) EXPECT_TRUE(ParseListingPage(page).empty()) << page.size();
}

TEST(MovieListing, ManyEntriesAllListedUpToTheBound) {
    Text page;
    // The target repeats the entry's number, so the last row shows that number and content stayed
    // in step.
    for (int i = 1; i <= 10'000; ++i) page += Entry(std::to_string(i), "n", "");
    auto rows = ParseListingPage(page);
    ASSERT_EQ(rows.size(), 10'000u);
    EXPECT_EQ(rows.back().number, "10000");
    EXPECT_EQ(rows.back().target, "10000");

    page.clear();
    // Ten entries more than the bound: the rows found up to it are kept and the rest is dropped,
    // instead of the page being refused.
    for (size_t i = 0; i < kMaxListingRows + 10; ++i) page += "<h3><a href=\"t\">n</a></h3>";
    rows = ParseListingPage(page);
    ASSERT_EQ(rows.size(), kMaxListingRows);
    EXPECT_EQ(rows.back().number, std::to_string(kMaxListingRows));
}

TEST(MovieListing, FetchedFromALoopbackSite) {
    testkit::HttplibServer site;
    site.server().Get("/GvodHtml/3_2.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Entry("p/1.html", "one", "2001") + Entry("p/2.html", "two", "2002"),
                        "text/html");
    });
    site.server().Get("/huge.html", [](const httplib::Request&, httplib::Response& res) {
        // The page starts with a valid entry and is padded with blanks to one byte over the bound.
        // An empty result therefore comes from the size, not from a lack of entries.
        Text big = Entry("p/1.html", "one", "2001");
        big.resize(kListingPageBound + 1, ' ');
        res.set_content(big, "text/html");
    });
    site.Start();
    // The slash is added for the same reason kBase ends in one. Category "GvodHtml/3" at page 2
    // then asks for the path registered above, "/GvodHtml/3_2.html".
    const Text base = site.base() + "/";
    const ListingPage page = FetchListing(CategoryPageAddress(base, "GvodHtml/3", 2));
    ASSERT_EQ(page.rows.size(), 2u);
    EXPECT_EQ(page.rows[1].name, "two");
    EXPECT_TRUE(page.answered);
    // An error page is an answer that lists nothing; an oversized page lists nothing either.
    const ListingPage missing = FetchListing(base + "missing.html");
    EXPECT_TRUE(missing.rows.empty());
    EXPECT_TRUE(missing.answered);
    EXPECT_TRUE(FetchListing(base + "huge.html").rows.empty());
    // No listener and no such name are no answer.
    for (const Text& address : {"http://127.0.0.1:" + std::to_string(testkit::UnusedPort()) + "/",
                                Text("http://no-such-host.invalid/")}) {
        // Nothing listens on the unused port, and names under ".invalid" are reserved and do not
        // resolve. Having no rows is not enough to tell this from an empty page; answered makes
        // the difference.
        const ListingPage none = FetchListing(address);
        EXPECT_TRUE(none.rows.empty()) << address;
        EXPECT_FALSE(none.answered) << address;
    }
}

}  // namespace
}  // namespace xl
