// The side menu's sites: the main menu, the category menus and keyword search the program
// downloads, the pages its entries open, and the stand-ins of outside sites.
#include <vector>

#include "cloud/outside/outside_site.h"
#include "cloud_fixture.h"
#include "menu_lines.h"
#include "platform/text_util.h"

namespace xl::cloud::testing {
namespace {

// The expected label lists are UTF-8, because ProgrammeLabels converts the menu's CP936 back. A
// menu holding just its "nothing here" line counts as kNone.
const std::vector<std::string> kNone;
const std::vector<std::string> kFilmOnly = {kMovie};
const std::vector<std::string> kSeriesOnly = {kSeries};

// Menus and pages differ in type but share the charset. The tests also expect these headers on 404
// answers.
constexpr const char* kMenuType = "Content-Type: text/plain; charset=GBK";
constexpr const char* kPageType = "Content-Type: text/html; charset=GBK";

// Returns the title's raw CP936 bytes, so expected titles have to go through Ansi() before they
// are compared.
Text Title(const Bytes& page) {
    return TextBetween(page, "<title>", "</title>");
}

// The helpers walk the program's own route: download a menu text, split it with MenuLines, take
// field 1 of a line as an address below /search/, and fetch the page there.
class CloudMenuSearchTest : public CloudTest {
  protected:
    // The path is appended as it stands, so callers escape whatever needs escaping.
    Answer Search(const std::string& path) const { return Fetch(Web("/search/" + path)); }
    // A menu text: CP936, never empty, every line with at least two fields.
    Answer Menu(const Text& address, int status = 200) const {
        const Answer a = Fetch(address);
        EXPECT_EQ(a.status, status) << address;
        EXPECT_TRUE(a.HasHeader(kMenuType)) << address;
        EXPECT_FALSE(a.body.empty()) << address;
        // Callers read field 1 as the target, hence the minimum of two. The CR LF that ends the
        // last line adds no line of its own, but a blank line in the middle would split into a
        // single field and fail here.
        for (const auto& fields : MenuLines(a.body)) EXPECT_GE(fields.size(), 2u) << address;
        return a;
    }
    // The keyword as the program sends it: CP936 bytes, each escaped.
    Answer Keyword(const std::string& utf8) const {
        return Search("rjso1.asp?keyword=" + UrlEncodeAnsi(Ansi(utf8)));
    }
    // The programme page's address below the search site, as a search for the name gives it.
    Text PageOf(const std::string& name) const {
        // A search can list several programmes, so the label must equal the name exactly. The size
        // check comes first because a line may have just one field.
        for (const auto& f : MenuLines(Keyword(name).body))
            if (f.size() >= 2 && f[0] == Ansi(name)) return f[1];
        // ADD_FAILURE marks the test as failed but does not stop it; the caller goes on with an
        // empty address.
        ADD_FAILURE() << "no programme " << name;
        return "";
    }
};

TEST_F(CloudMenuSearchTest, EveryPageAnswersAsAPageInCp936) {
    struct Case {
        std::string path;
        int status;
        std::string title;
    };
    // PageOf runs searches while this table is being built, so the service must be up by then. The
    // ep number counts from 0: the film has one file, which makes ep=1 a file that is not there,
    // and ep=x is no number at all. Both get the 404 page.
    const std::vector<Case> cases = {
        {"/menu/web/dj.htm", 200, "音乐电台"},
        {"/menu/web/kugou.html", 200, "酷狗音乐"},
        {"/menu/web/930.htm", 200, "星澜音乐"},
        {"/menu/web/mms.asp?abc", 200, "未知的菜单项"},
        {"/search/ymsy.html", 200, "电影看看"},
        {"/search/kc.html", 200, "资源搜索"},
        {"/search/Player/index1.html", 200, "星澜视频"},
        {"/search/v6/cctvx/cctvzbhb.html", 200, "中国网络电视"},
        {"/search/v6/cctvx/cntvdb.html", 200, "电视 30 日回看"},
        {"/search/v6/kuwo.html", 200, "酷我音乐"},
        {"/search/v6/yyt.html", 200, "MTV 欣赏"},
        {"/search/rjbook.asp", 200, "留言求片"},
        {"/search/" + PageOf(kMovie), 200, std::string(kMovie) + ",蜂鸟电视"},
        {"/search/html/play/999999.html", 404, "找不到页面"},
        {"/search/" + PageOf(kMovie) + "?ep=1", 404, "找不到页面"},
        {"/search/" + PageOf(kMovie) + "?ep=x", 404, "找不到页面"},
        {"/outside/no-such-site.html", 404, "找不到页面"},
    };
    for (const auto& c : cases) {
        const Answer a = Fetch(Web(c.path));
        EXPECT_EQ(a.status, c.status) << c.path;
        // Checked for the 404 rows too: a missing page is still an HTML page in the program's
        // charset.
        EXPECT_TRUE(a.HasHeader(kPageType)) << c.path;
        EXPECT_EQ(Title(a.body), Ansi(c.title)) << c.path;
    }
    // The pages of services that are not offered say so and lead back to the start page.
    const Answer radio = Fetch(Web("/menu/web/dj.htm"));
    EXPECT_NE(radio.body.find(Ansi("不提供")), Text::npos);
    EXPECT_NE(radio.body.find("href=\"/start.html?V92\""), Text::npos);
}

TEST_F(CloudMenuSearchTest, EveryOutsideSiteHasAStandIn) {
    // The fixed count stops the loop below from passing on an empty or shortened list. Adding or
    // removing a site means changing this number.
    ASSERT_EQ(OutsideSites().size(), 34u);
    for (const auto& site : OutsideSites()) {
        const Answer a = Fetch(Web("/outside/" + std::string(site.key) + ".html"));
        EXPECT_EQ(a.status, 200) << site.key;
        EXPECT_TRUE(a.HasHeader(kPageType)) << site.key;
        // The site's key makes the address, while its name, converted to CP936, must be the title.
        EXPECT_EQ(Title(a.body), Ansi(site.name)) << site.key;
        EXPECT_NE(a.body.find(Ansi("替身")), Text::npos) << site.key;
        EXPECT_NE(a.body.find("href=\"/start.html?V92\""), Text::npos) << site.key;
    }
}

// Whatever the program downloads as a menu is a menu text, never empty; a page that is not
// there is a 404 that still carries one line.
TEST_F(CloudMenuSearchTest, CategoryMenusListTheirProgrammes) {
    struct Case {
        std::string target;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"html/rjlb/25_1.html", kSeriesOnly},
        {"html/rjlb/8_1.html", kSeriesOnly},
        {"html/rjlb/9_1.html", kNone},
        {"html/rjlb/10_1.html", kNone},
        {"html/rjlb/11_1.html", kNone},
        {"html/rjlb/1_1.html", kFilmOnly},
        {"html/rjlb/2_1.html", kNone},
        {"html/rjlb/3_1.html", kNone},
        {"html/rjlb/4_1.html", kNone},
        {"html/rjlb/5_1.html", kNone},
        {"html/rjlb/6_1.html", kNone},
        {"html/rjlb/7_1.html", kNone},
        {"html/rjlb/12_1.html", kNone},
        {"html/rjlb/13_1.html", kNone},
        {"html/rjlb/16_1.html", kNone},
        {"html/rjlb/44_1.html", kFilmOnly},
        {"rjtopic/?js7_1.html", kSeriesOnly},
        {"rjtopic/?js8_1.html", kFilmOnly},
        {"v6/pptvlb.htm", kNone},
        {"v6/fzlm.asp", kNone},
        {"v6/mhzblb.html", kNone},
    };
    for (const auto& c : cases) {
        const Answer a = Menu(Web("/search/" + c.target));
        EXPECT_EQ(ProgrammeLabels(a.body), c.names) << c.target;
        if (c.names.empty()) {
            // The whole body is compared. The line has four fields and the target "0", so
            // ProgrammeLabels passes over it and the program still gets a menu that is not empty.
            EXPECT_EQ(a.body, Ansi("（本类暂无节目）★0★dy★首页\r\n")) << c.target;
        }
    }
    // These are an unknown category, the pages after and before the only page of category 25, an
    // unknown topic, and a topic address with a useless or empty query.
    for (const char* missing : {"html/rjlb/99_1.html", "html/rjlb/25_2.html", "html/rjlb/25_0.html",
                                "rjtopic/?js9_1.html", "rjtopic/?nonsense", "rjtopic/"}) {
        // Passing 404 changes just the expected status; Menu still checks the type, the body and
        // the fields.
        const Answer a = Menu(Web(std::string("/search/") + missing), 404);
        EXPECT_EQ(MenuLines(a.body).size(), 1u) << missing;
    }
}

// Each entry of the downloaded main menu leads somewhere that answers.
TEST_F(CloudMenuSearchTest, MainMenuEntriesAllLeadSomewhere) {
    const Answer main = Menu(Web("/menu/2011lb.asp"));
    int submenus = 0, pages = 0;
    for (const auto& f : MenuLines(main.body)) {
        // This has to be an ASSERT, since the lines below index fields 2 and 3.
        ASSERT_EQ(f.size(), 4u);
        EXPECT_NE(f[2], "jl") << "no play records on the site's menu";
        // A target of "0" opens nothing, so there is no address to try.
        if (f[1] == "0") continue;
        // Fields 2 and 3 together tell a submenu from a page. A submenu's target must answer with
        // another menu text, which Menu checks; anything else must be an "so" entry whose page
        // answers 200.
        if (f[2] == "dy" && f[3] == Ansi("首页")) {
            Menu(Web("/search/" + f[1]));
            ++submenus;
        } else {
            ASSERT_EQ(f[2], "so");
            EXPECT_EQ(Search(f[1]).status, 200) << f[1];
            ++pages;
        }
    }
    // The exact counts catch entries that vanish from the menu or change kind, which the loop
    // alone would let pass. They change with the menu.
    EXPECT_EQ(submenus, 21);
    EXPECT_EQ(pages, 4);
}

TEST_F(CloudMenuSearchTest, KeywordSearchFindsProgrammesByName) {
    struct Case {
        std::string keyword;
        std::vector<std::string> names;
    };
    // All words of a keyword must match: "测试" alone finds both programmes, but "测试 不存在" finds
    // none. Full-width blanks part words as plain ones do. "WEBM" lists the film alone although
    // the series' files end in .webm, so file names inside a programme do not count.
    const std::vector<Case> cases = {
        {"测试 影片", kFilmOnly}, {"剧集", kSeriesOnly},
        {"WEBM", kFilmOnly},      {"　测试　剧集 ", kSeriesOnly},
        {"不存在的片子", kNone},  {"", kNone},
        {"   ", kNone},           {"测试 不存在", kNone},
    };
    // Pins the escaping itself before the searches rely on it: 测 becomes %B2%E2, and a blank
    // becomes %20 rather than a plus sign.
    ASSERT_EQ(UrlEncodeAnsi(Ansi("测试 影片")), "%B2%E2%CA%D4%20%D3%B0%C6%AC");
    for (const auto& c : cases) {
        const Answer a = Keyword(c.keyword);
        // An empty or blank keyword is no error; it answers 200 with the "nothing found" line.
        EXPECT_EQ(a.status, 200) << c.keyword;
        EXPECT_TRUE(a.HasHeader(kMenuType));
        EXPECT_EQ(ProgrammeLabels(a.body), c.names) << c.keyword;
        if (c.names.empty()) {
            EXPECT_EQ(a.body, Ansi("（没有找到相关节目）★0★dy★首页\r\n")) << c.keyword;
        }
    }
    const Answer both = Keyword("测试");
    EXPECT_EQ(ProgrammeLabels(both.body).size(), 2u);
}

TEST_F(CloudMenuSearchTest, OverlongKeywordsAreRefusedNotCrashedOn) {
    const Answer over = Keyword(std::string(300, 'a'));
    EXPECT_EQ(over.status, 400);
    // Even the refusal is a menu text of one line, so the program has something to show.
    EXPECT_EQ(MenuLines(over.body).size(), 1u);
    const Answer huge = Keyword(std::string(10000, 'a'));
    EXPECT_GE(huge.status, 400);
    EXPECT_LT(huge.status, 500);
    std::string chinese;
    // In CP936 the character takes two bytes, or six characters once escaped (%C6%AC), so this
    // keyword alone adds 60,000 characters to the address.
    for (int i = 0; i < 10000; ++i) chinese += "片";
    const Answer huge_chinese = Keyword(chinese);
    EXPECT_GE(huge_chinese.status, 400);
    EXPECT_LT(huge_chinese.status, 500);
    // The service still answers.
    EXPECT_EQ(ProgrammeLabels(Keyword("剧集").body), kSeriesOnly);
}

TEST_F(CloudMenuSearchTest, ProgrammePagesPlayTheProgramme) {
    const Answer menu = Menu(Web("/search/html/rjlb/25_1.html"));
    const auto lines = MenuLines(menu.body);
    // The line is indexed just below, so a menu without exactly one entry must end the test here.
    ASSERT_EQ(lines.size(), 1u);
    const Text page_address = Web("/search/" + lines[0][1]);
    const std::string hash = Item(kSeries).info_hash;
    struct Case {
        std::string query;
        std::string src;
    };
    // Without a query the page plays file 0. Since ep counts from 0, "?ep=2" plays the third
    // episode.
    for (const Case& c :
         {Case{"", "/media/" + hash + "/0"}, Case{"?ep=2", "/media/" + hash + "/2"}}) {
        const Answer page = Fetch(page_address + c.query);
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(Title(page.body), Ansi(std::string(kSeries) + ",蜂鸟电视"));
        // The start marker is the tag exactly as the page writes it. Reordering its attributes
        // breaks this read even when the page still plays.
        const Text src = TextBetween(
            page.body, "<video id=\"player\" controls autoplay playsinline data-src=\"", "\"");
        EXPECT_EQ(src, c.src);
        const Answer media = Fetch(Web(src));
        EXPECT_EQ(media.status, 200);
        EXPECT_TRUE(media.body.starts_with("\x1A\x45\xDF\xA3")) << "a WebM file";
        // Every episode is listed.
        for (const char* episode : {"第1集.webm", "第2集.webm", "第3集.webm"})
            EXPECT_NE(page.body.find(Ansi(episode)), Text::npos);
    }
}

TEST_F(CloudMenuSearchTest, SearchFormTakesGbkAndUtf8) {
    // The quotes are part of the searched text, so only a complete attribute value matches, not an
    // address that merely begins the same way.
    const Text series = "\"/search/" + PageOf(kSeries) + "\"";
    const Text movie = "\"/search/" + PageOf(kMovie) + "\"";
    const Text gbk = Search("kc.html?_charset_=GBK&q=" + UrlEncodeAnsi(Ansi("剧集"))).body;
    EXPECT_NE(gbk.find(series), Text::npos);
    EXPECT_EQ(gbk.find(movie), Text::npos);
    // The literal is UTF-8 and goes out without Ansi(), so its UTF-8 bytes are what gets escaped.
    // The page itself stays CP936, which is why the next checks look for converted text.
    const Text utf8 = Search("kc.html?_charset_=UTF-8&q=" + UrlEncodeAnsi("影片")).body;
    EXPECT_NE(utf8.find(movie), Text::npos);
    EXPECT_NE(utf8.find(Ansi("影片")), Text::npos) << "the query shows in the form";
    // With no _charset_ given, the query is sent as CP936. The markup in it must not come back as
    // a tag.
    const Answer miss = Search("kc.html?q=" + UrlEncodeAnsi(Ansi("<b>无</b>")));
    EXPECT_NE(miss.body.find("id=\"none\""), Text::npos);
    EXPECT_EQ(miss.body.find("<b>"), Text::npos);
    EXPECT_EQ(Search("kc.html?q=" + std::string(1000, 'x')).status, 400);
}

TEST_F(CloudMenuSearchTest, UnknownDestinationPageShowsTheRequestEscaped) {
    const Answer a =
        Fetch(Web("/menu/web/mms.asp?") + UrlEncodeAnsi(Ansi("<script>节目</script>")));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body.find("<script>"), Text::npos);
    // The request has to appear in escaped form; without this check a page that simply dropped it
    // would pass.
    EXPECT_NE(a.body.find(Ansi("&lt;script&gt;节目&lt;/script&gt;")), Text::npos);
    EXPECT_NE(a.body.find("href=\"/start.html?V92\""), Text::npos);
}

}  // namespace
}  // namespace xl::cloud::testing
