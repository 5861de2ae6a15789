// Menu texts, the click decisions and the play records: the side menu's rules as tables.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "app/menu_click.h"
#include "app/menu_text.h"
#include "app/play_record.h"
#include "links/codecs.h"
#include "platform/ansi_literal.h"
#include "testkit/temp_dir.h"
#include "testkit/unprivileged.h"

namespace xl {
namespace {

using Fields = std::vector<std::string>;

// Flattens each entry into label, target, kind and destination, in that order, so a whole menu
// compares with one EXPECT_EQ and a failure prints plain strings.
std::vector<Fields> Parse(const Text& text) {
    std::vector<Fields> out;
    for (const auto& e : ParseMenuText(text))
        out.push_back({e.label, e.target, e.kind, e.destination});
    return out;
}

TEST(MenuText, LinesAndFields) {
    const Text star = Ansi("★");
    struct Case {
        Text text;
        std::vector<Fields> entries;
    };
    // A line without a star gives no entry, while a line holding a star alone gives one entry with
    // four empty fields. Fields past the fourth are dropped: in the third case "e" and "f" vanish.
    // "\n", "\r" and "\r\n" each end a line, so the fourth case yields three entries. Fields not
    // present come back empty, and a zero byte inside a label is kept.
    const std::vector<Case> cases = {
        {"", {}},
        {"no star at all\r\n" + star + "\r\nlabel" + star + "t",
         {{"", "", "", ""}, {"label", "t", "", ""}}},
        {"a" + star + "b" + star + "c" + star + "d" + star + "e" + star + "f",
         {{"a", "b", "c", "d"}}},
        {"a" + star + "b\nc" + star + "d\re" + star + "f\r\n",
         {{"a", "b", "", ""}, {"c", "d", "", ""}, {"e", "f", "", ""}}},
        {"\r\n\r\n\n", {}},
        {Text("a\0b", 3) + star + "t", {{Text("a\0b", 3), "t", "", ""}}},
        // "啊" ends in A1 and "锟" starts with EF: together no "★".
        {Ansi("啊锟") + star + "t", {{Ansi("啊锟"), "t", "", ""}}},
        {Text(200000, 'x') + star + "long", {{Text(200000, 'x'), "long", "", ""}}},
        // A broken lead byte at the very end.
        {"a" + star + "\x81", {{"a", "\x81", "", ""}}},
    };
    // The message is cut to 40 bytes because one case carries a label of 200000 characters.
    for (const auto& c : cases) EXPECT_EQ(Parse(c.text), c.entries) << c.text.substr(0, 40);
}

TEST(MenuText, EntriesAreCapped) {
    const Text line = Ansi("a★b\r\n");
    Text text;
    // Each added line is a valid entry, so the count can differ from the number of lines only
    // through the cap. The five lines past it are dropped.
    for (size_t i = 0; i < kMaxMenuEntries + 5; ++i) text += line;
    EXPECT_EQ(ParseMenuText(text).size(), kMaxMenuEntries);
}

// The destination picks the rule set, and within it the kind picks the base address. The two bases
// differ in host, so a wrong choice shows in the expected address; both end in a slash because
// targets are appended directly.
TEST(MenuClick, DestinationFirstThenKind) {
    const Text menu = "http://m/";
    const Text search = "http://s/";
    struct Case {
        const char* label;
        const char* target;
        const char* kind;
        const char* destination;
        MenuAction::Kind action;
        Text address;
    };
    // For "首页", target "0" does nothing, "dy" and "wz" download, "jl" shows the records, and a
    // blank or upper-case kind is ignored. For "蜂鸟电视" and "网页", "so" goes under the search base
    // and "pp" under the menu base, while the other kinds open the target as it stands. "TV" uses
    // the search base whatever the kind. Other destinations, the empty one included, append the
    // target to "web/mms.asp?" under the menu base, so there "0" is an ordinary target. An empty
    // label does nothing.
    const std::vector<Case> cases = {
        {"x", "0", "dy", "首页", MenuAction::kNothing, ""},
        {"x", "0", "jl", "首页", MenuAction::kNothing, ""},
        {"x", "html/rjlb/1_1.html", "dy", "首页", MenuAction::kDownload,
         "http://s/html/rjlb/1_1.html"},
        {"x", "http://w/menu", "wz", "首页", MenuAction::kDownload, "http://w/menu"},
        {"x", " ", "jl", "首页", MenuAction::kShowRecords, ""},
        {"x", "t", " ", "首页", MenuAction::kNothing, ""},
        {"x", "t", "DY", "首页", MenuAction::kNothing, ""},
        {"x", "live/1", "anything", "TV", MenuAction::kNavigate, "http://s/live/1"},
        {"x", "kc.html", "so", "蜂鸟电视", MenuAction::kNavigate, "http://s/kc.html"},
        {"x", "web/dj.htm", "pp", "蜂鸟电视", MenuAction::kNavigate, "http://m/web/dj.htm"},
        {"x", "http://o/p", " ", "蜂鸟电视", MenuAction::kNavigate, "http://o/p"},
        {"x", "kc.html", "so", "网页", MenuAction::kNavigate, "http://s/kc.html"},
        {"x", "web/a", "pp", "网页", MenuAction::kNavigate, "http://m/web/a"},
        {"x", "http://o/q", "zz", "网页", MenuAction::kNavigate, "http://o/q"},
        {"", "t", "so", "其他", MenuAction::kNothing, ""},
        {"x", "t", "so", "其他", MenuAction::kNavigate, "http://m/web/mms.asp?t"},
        {"x", "0", "dy", "", MenuAction::kNavigate, "http://m/web/mms.asp?0"},
    };
    for (const auto& c : cases) {
        // Label and destination hold Chinese text and must be in the ANSI code page the menu uses.
        // Target and kind are plain ASCII in these rows and need no conversion.
        const MenuEntry entry{Ansi(c.label), c.target, c.kind, Ansi(c.destination)};
        const MenuAction action = DecideMenuClick(entry, menu, search);
        EXPECT_EQ(action.kind, c.action) << c.target << " " << c.destination;
        EXPECT_EQ(action.address, c.address) << c.target << " " << c.destination;
    }
}

TEST(PlayRecord, NamesFromAddressAndTitle) {
    const Text prefix = Ansi("我正在使用播放特权观看：");
    const Text page = "http://w/play.html";
    // Builds the address of a play: the play page with the link in Base64 as its url parameter.
    const auto play = [&page](std::string_view link) {
        return page + "?url=" + Base64Encode(link);
    };
    struct Case {
        Text address;
        Text title;
        std::vector<Text> names;
    };
    const std::vector<Case> cases = {
        {"http://s/html/play/7.html", Ansi("测试影片,蜂鸟电视"), {Ansi("测试影片")}},
        {"http://s/html/play/7.html", Ansi("无逗号"), {}},
        {"http://s/html/play/7.html", Ansi(",开头"), {}},
        {"http://s/HTML/PLAY/7.html", Ansi("测试影片,蜂鸟电视"), {}},
        {play("bt://AB/1"), prefix + Ansi("第1集.webm"), {Ansi("第1集.webm")}},
        {play("magnet:?xt=urn:btih:AB"), prefix + "f", {"f"}},
        {play("http://m/a.mkv?x=.html"), prefix + "a", {"a"}},
        {play("ed2k://|file|a.avi|1|H|/"), prefix + "a", {"a"}},
        {play("bt://AB/1"), prefix, {}},
        {play("bt://AB/1"), Ansi("测试影片,蜂鸟电视"), {}},
        // Only plays of the play page: not another page keeping a play page's title, not the
        // site's own pages opened as links.
        {"http://w/swarm.html", prefix + "film.webm", {}},
        {"http://w/play.html", prefix + "film.webm", {}},
        {"http://other/play.html?url=" + Base64Encode("bt://AB/1"), prefix + "f", {}},
        {play("http://w/swarm.html"), prefix + "swarm.html", {}},
        {play("https://w/"), prefix + "w", {}},
        {play("http://w"), prefix + "w", {}},
        {play("http://w/x/list.ASP?p=1"), prefix + "x", {}},
        // Both checks: two names.
        {"http://s/html/play/7.html?url=" + Base64Encode("bt://AB/1"),
         Ansi("甲,") + prefix + Ansi("乙"),
         {Ansi("甲")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlayRecordNames(c.address, c.title, page), c.names) << c.address;
    // Here the play page itself lies under "html/play/", so one address passes both checks. The
    // name before the comma comes first, then the one after the prefix, which need not start the
    // title.
    const Text both = "http://s/html/play/x.asp";
    EXPECT_EQ(PlayRecordNames(both + "?url=" + Base64Encode("bt://AB/1"),
                              Ansi("甲,") + prefix + "b", both),
              (std::vector<Text>{Ansi("甲"), "b"}));
    EXPECT_TRUE(PlayRecordNames(play("bt://AB/1"), prefix + "f", "").empty())
        << "without a play page nothing is a play of it";
}

// googletest builds a new fixture for each test, so each starts with its own empty directory and
// no records are carried over.
class PlayRecordFileTest : public ::testing::Test {
  protected:
    std::string Path() const { return dir_.str() + "/bfjl"; }
    testkit::TempDir dir_;
};

TEST_F(PlayRecordFileTest, InsertsNewestFirstAndOnlyOnce) {
    // The file must exist beforehand, since recording does not create it. This text has to survive
    // unchanged below the new records.
    const Text blank = Ansi(" ★0★ ★首页");
    dir_.Write("bfjl", blank);
    const Text title = Ansi("测试影片,蜂鸟电视");
    RecordPlay(Path(), "http://s/html/play/1.html", title, "");
    RecordPlay(Path(), "http://s/html/play/1.html", title, "");  // the same programme again
    RecordPlay(Path(), "http://s/html/play/2.html", Ansi("第二部,蜂鸟电视"), "");
    // A name inside an older record counts as recorded.
    RecordPlay(Path(), "http://s/html/play/3.html", Ansi("测试,蜂鸟电视"), "");
    // "play" is no recorded programme, but it occurs in the stored addresses ("html/play/1.html").
    // The search covers the file's whole text, so this counts as recorded too and adds nothing.
    RecordPlay(Path(), "http://s/html/play/4.html", Ansi("play,蜂鸟电视"), "");
    const Text divider = Ansi("──────────★0★ ★首页\r\n");
    // Five calls leave two records. Each is a menu line of four fields followed by a divider,
    // placed before the older text, so the second programme stands on top. The divider is a menu
    // line as well, with target "0".
    EXPECT_EQ(dir_.Read("bfjl"), Ansi("第二部★http://s/html/play/2.html★ ★蜂鸟电视\r\n") + divider +
                                     Ansi("测试影片★http://s/html/play/1.html★ ★蜂鸟电视\r\n") +
                                     divider + blank);
}

TEST_F(PlayRecordFileTest, APageSatisfyingBothChecksGivesTwoRecords) {
    dir_.Write("bfjl", "");
    const Text page = "http://s/html/play/9.html";
    const Text address = page + "?url=" + Base64Encode("bt://AB/1");
    RecordPlay(Path(), address, Ansi("甲,我正在使用播放特权观看：乙"), page);
    // The names are inserted one after the other, each at the top. "甲" is found first and written
    // first, so "乙" ends up above it.
    EXPECT_EQ(dir_.Read("bfjl"),
              PlayRecordLines(Ansi("乙"), address) + PlayRecordLines(Ansi("甲"), address));
}

TEST_F(PlayRecordFileTest, MissingOrReadOnlyFileRecordsNothing) {
    // A missing file is refused rather than created, as the next check confirms.
    EXPECT_FALSE(InsertPlayRecord(Path(), "name", "http://a/"));
    EXPECT_FALSE(std::filesystem::exists(Path()));

    using std::filesystem::perms;
    // The unprivileged child must be able to reach the files in the directory; otherwise the
    // refusal below could come from the directory and not from the file.
    std::filesystem::permissions(dir_.path(), perms::all);
    const std::string writable = dir_.Write("bfjl2", "old");
    std::filesystem::permissions(writable, perms::all);
    dir_.Write("bfjl", "old");
    // The file stays readable for the child, so only the missing write permission can stop the
    // insertion.
    std::filesystem::permissions(Path(), perms::owner_read | perms::others_read);
    // Root ignores permission bits. When the tests run as root, a direct call would write to the
    // read-only file, so the attempt is made without privileges.
    EXPECT_FALSE(
        testkit::RunAsUnprivileged([&] { return InsertPlayRecord(Path(), "name", "http://a/"); }));
    EXPECT_EQ(dir_.Read("bfjl"), "old");
    // The same child records where it may, so the refusal above is the file's doing.
    EXPECT_TRUE(testkit::RunAsUnprivileged(
        [&] { return InsertPlayRecord(writable, "name", "http://a/"); }));
}

}  // namespace
}  // namespace xl
