// The server notice: its rules as tables, and LoadServerNotice against a real loopback notice page.
#include <gtest/gtest.h>

#include <xl/endpoints.h>

#include "app/server_notice.h"
#include "links/codecs.h"
#include "platform/ansi_literal.h"
#include "testkit/raw_http_server.h"
#include "testkit/temp_dir.h"

namespace xl {
namespace {

using testkit::RawHttpServer;

// Four fields that occur in no page below, so a "d0" or "d1" in a result proves the fallback was
// taken. It is encoded because the default goes through the same decoding as a page's notice.
const Text kDefault = Base64Encode("d0|d1|d2/|d3/");

// Wraps a notice as the site does: Base64 between "((" and "))". The Base64 alphabet has no
// parentheses, so a notice cannot end its own markers early.
Text Page(const Text& notice) {
    return "<html><body>((" + Base64Encode(notice) + "))</body></html>";
}

struct DecodeCase {
    std::string name;
    Text page;
    Text notice;
};

// googletest finds this overload by argument-dependent lookup and uses it to print the parameter,
// which would otherwise appear as a dump of the struct's bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, TakesThePageNoticeOrTheDefault) {
    EXPECT_EQ(DecodeServerNotice(GetParam().page, kDefault), GetParam().notice);
}

// A notice is taken with four fields or with seven and more. Five or six fields, fewer than four,
// missing markers and undecodable text give the default. "QUJD" is valid Base64 for "ABC", which
// is one field, so that case fails on the field count and not on the decoding.
INSTANTIATE_TEST_SUITE_P(
    Pages, Decode,
    testing::Values(DecodeCase{"FourFields", Page("a|b|c|d"), "a|b|c|d"},
                    DecodeCase{"SevenFields", Page("a|b|c|d|e|f|g"), "a|b|c|d|e|f|g"},
                    DecodeCase{"EightFields", Page("a|b|c|d|e|f|g|h"), "a|b|c|d|e|f|g|h"},
                    DecodeCase{"FirstMarkersOnly", "x((" + Base64Encode("a|b|c|d") + "))y((zz))",
                               "a|b|c|d"},
                    DecodeCase{"EmptyPage", "", "d0|d1|d2/|d3/"},
                    DecodeCase{"NoMarkers", "no markers here", "d0|d1|d2/|d3/"},
                    DecodeCase{"EmptyNotice", "(())", "d0|d1|d2/|d3/"},
                    DecodeCase{"NotBase64", "((%%%%))", "d0|d1|d2/|d3/"},
                    DecodeCase{"OneField", "((QUJD))", "d0|d1|d2/|d3/"},
                    DecodeCase{"ThreeFields", Page("a|b|c"), "d0|d1|d2/|d3/"},
                    DecodeCase{"FiveFields", Page("a|b|c|d|e"), "d0|d1|d2/|d3/"},
                    DecodeCase{"SixFields", Page("a|b|c|d|e|f"), "d0|d1|d2/|d3/"}),
    [](const testing::TestParamInfo<DecodeCase>& p) { return p.param.name; });

TEST(ServerNotice, BuiltInDefaultHasTheFourFields) {
    // The empty page forces the built-in default through the decoder, so a constant that no longer
    // decodes to four fields fails here.
    EXPECT_EQ(SplitServerNotice(DecodeServerNotice("", endpoints::DefaultServerNotice)).size(), 4u);
}

TEST(ServerNotice, SplitsAtEveryBar) {
    // Four bars make five fields, and empty ones are kept so that later fields hold their
    // positions. An empty notice has no fields at all, not one empty field.
    EXPECT_EQ(SplitServerNotice("a|b||c|"), (std::vector<Text>{"a", "b", "", "c", ""}));
    EXPECT_EQ(SplitServerNotice("a"), (std::vector<Text>{"a"}));
    EXPECT_TRUE(SplitServerNotice("").empty());
}

// Fields past 6 are ignored and not kept: a notice of bars alone costs no string per bar.
TEST(ServerNotice, KeepsFieldsZeroToSixOnly) {
    EXPECT_EQ(SplitServerNotice("0|1|2|3|4|5|6|7|8"),
              (std::vector<Text>{"0", "1", "2", "3", "4", "5", "6"}));
    // The sixth bar opens field 6, which counts although it is empty.
    EXPECT_EQ(SplitServerNotice("0|1|2|3|4|5|"),
              (std::vector<Text>{"0", "1", "2", "3", "4", "5", ""}));
    // Without the limit these bars would make 1,048,577 empty strings; seven come back.
    EXPECT_EQ(SplitServerNotice(Text(std::size_t{1} << 20, '|')), std::vector<Text>(7));
}

TEST(ServerNotice, StartPageIsFieldOneWithTheVersionMark) {
    // The mark is appended to field 1 as it stands. Without a field 1 the address is empty and
    // carries no mark either.
    EXPECT_EQ(StartPageAddress({"p", "http://s/start.html", "m", "q"}), "http://s/start.html?V92");
    EXPECT_EQ(StartPageAddress({"p"}), "");
}

const Text kTitle = Ansi("星澜云点播 V9.2 正式版");
const Text kNewer = Ansi("星澜云点播 V9.3 正式版");

// Builds a notice in field order: 1 is the start page, 2 the menu site, 3 the search site, 4 the
// version title, 5 the update page and 6 the message.
std::vector<Text> Seven(const Text& version, const Text& message) {
    return {"p", "s", "m/", "q/", version, "http://u/update.html", message};
}

TEST(ServerNotice, UpdatePromptHasTheExactCaptionAndText) {
    const auto prompt = MakeUpdatePrompt(Seven(kNewer, Ansi("提示")), kTitle);
    ASSERT_TRUE(prompt);
    // "发现新版本:" in CP936, then field 4.
    EXPECT_EQ(prompt->caption, "\xB7\xA2\xCF\xD6\xD0\xC2\xB0\xE6\xB1\xBE:" + kNewer);
    // The current version is the window title and the latest one is field 4. Blanks and line
    // breaks are part of the expected text.
    EXPECT_EQ(prompt->text, Ansi("             本软件已更新!是否立即升级到最新版本?\r\n\r\n\r\n"
                                 "             当前版本：星澜云点播 V9.2 正式版\r\n\r\n"
                                 "             最新版本：星澜云点播 V9.3 正式版\r\n\r\n"));
    EXPECT_EQ(prompt->update_page, "http://u/update.html");
}

TEST(ServerNotice, UpdatePromptOnlyForSevenFieldsAndAnotherTitle) {
    // A version equal to the window title means there is nothing to update. Six fields are too few
    // even though the version and the update page are among them.
    EXPECT_FALSE(MakeUpdatePrompt(Seven(kTitle, "x"), kTitle));
    EXPECT_FALSE(MakeUpdatePrompt({"p", "s", "m", "q"}, kTitle));
    EXPECT_FALSE(MakeUpdatePrompt({"p", "s", "m", "q", kNewer, "u"}, kTitle));
    // The comparison is exact, letter case included.
    EXPECT_TRUE(MakeUpdatePrompt(Seven("title", "x"), "Title"));
}

TEST(ServerNotice, MessageUnlessFieldSixIsTheNoneWord) {
    EXPECT_EQ(NoticeMessage(Seven(kTitle, Ansi("欢迎"))), Ansi("欢迎"));
    // "提示" in field 6 stands for no message, so it gives no value rather than a text to show. A
    // notice of four fields has no field 6 and gives none either.
    EXPECT_FALSE(NoticeMessage(Seven(kTitle, Ansi("提示"))));
    EXPECT_FALSE(NoticeMessage({"p", "s", "m", "q"}));
    EXPECT_EQ(NoticeCaption(), Ansi("温馨提示"));
}

// Records what LoadServerNotice does to the main window, in order.
class RecordingView : public NoticeView {
  public:
    explicit RecordingView(bool yes) : yes_(yes) {}
    // The title is the running version against which field 4 is compared, so a notice carrying
    // kTitle asks nothing.
    Text Title() const override { return kTitle; }
    void Navigate(const Text& address) override { events.push_back("go " + address); }
    // The answer is fixed at construction, so a test chooses beforehand whether the user agrees to
    // the update.
    bool AskYesNo(const Text& caption, const Text& text) override {
        events.push_back("ask " + caption + "|" + text);
        return yes_;
    }
    void ShowMessage(const Text& caption, const Text& text) override {
        events.push_back("box " + caption + "|" + text);
    }
    // All calls go into one list, each with its own prefix ("go", "ask" or "box"), so a test
    // checks their order as well as their content.
    std::vector<Text> events;

  private:
    bool yes_;
};

class LoadNotice : public testing::Test {
  protected:
    // Serves page at /notice.html and runs LoadServerNotice against it.
    std::vector<Text> Load(const Text& page, bool yes = false) {
        // The server gives the same page to any request and lives until Load returns, which covers
        // the whole of LoadServerNotice.
        RawHttpServer server([&](const std::string&) { return RawHttpServer::Answer(page); });
        RecordingView view(yes);
        LoadServerNotice(state_, view, server.base() + "/notice.html", kDefault);
        return view.events;
    }

    // Must stay declared before state_, which is built from its path; members are initialised in
    // order of declaration and destroyed in reverse.
    testkit::TempDir dir_;
    AppState state_{dir_.str()};
};

TEST_F(LoadNotice, SevenFieldsWithOwnTitleAndNoneWordShowNoBox) {
    // Field 4 equals the window title and field 6 is the none word, so both boxes are skipped and
    // only the start page is opened.
    const Text notice = "http://p/play.html|http://s/start.html|http://m/|http://q/|" + kTitle +
                        "|http://u/update.html|" + Ansi("提示");
    EXPECT_EQ(Load(Page(notice)), (std::vector<Text>{"go http://s/start.html?V92"}));
    // The state keeps the decoded notice, its fields, and fields 2 and 3 as the site bases.
    EXPECT_EQ(state_.ServerNotice.Get(), notice);
    EXPECT_EQ(state_.ServerList.Get(), SplitServerNotice(notice));
    EXPECT_EQ(state_.MenuSiteBase.Get(), "http://m/");
    EXPECT_EQ(state_.SearchSiteBase.Get(), "http://q/");
}

TEST_F(LoadNotice, NewerVersionAskedThenMessage) {
    const Text notice =
        "p|http://s/start.html|m/|q/|" + kNewer + "|http://u/update.html|" + Ansi("欢迎");
    const auto prompt = MakeUpdatePrompt(SplitServerNotice(notice), kTitle);
    ASSERT_TRUE(prompt);
    const Text ask = "ask " + prompt->caption + "|" + prompt->text;
    const Text box = "box " + Ansi("温馨提示") + "|" + Ansi("欢迎");
    // The start page opens before any question is asked. Yes adds the visit to the update page
    // between question and message; no leaves out that step alone, and the message still appears.
    EXPECT_EQ(Load(Page(notice), true), (std::vector<Text>{"go http://s/start.html?V92", ask,
                                                           "go http://u/update.html", box}));
    EXPECT_EQ(Load(Page(notice), false),
              (std::vector<Text>{"go http://s/start.html?V92", ask, box}));
}

TEST_F(LoadNotice, FourFieldsOpenTheStartPageOnly) {
    EXPECT_EQ(Load(Page("p|http://s/|m/|q/")), (std::vector<Text>{"go http://s/?V92"}));
    EXPECT_EQ(state_.MenuSiteBase.Get(), "m/");
    EXPECT_EQ(state_.SearchSiteBase.Get(), "q/");
}

TEST_F(LoadNotice, UnusablePagesFallBackToTheDefault) {
    for (const Text& page : {Text("((QUJD!!))"), Page("a|b|c"), Page("a|b|c|d|e"), Text("")}) {
        // The default takes the same path as a notice from the page, so its field 1 gets the
        // version mark too.
        EXPECT_EQ(Load(page), (std::vector<Text>{"go d1?V92"})) << page;
        EXPECT_EQ(state_.ServerNotice.Get(), "d0|d1|d2/|d3/");
        EXPECT_EQ(state_.MenuSiteBase.Get(), "d2/");
        EXPECT_EQ(state_.SearchSiteBase.Get(), "d3/");
    }
}

// A page of up to the bound is read; a longer answer is no notice page and gives the default.
TEST_F(LoadNotice, PageLongerThanItsBoundGivesTheDefault) {
    const Text notice = "p|http://s/|m/|q/";
    const Text page = Page(notice);
    // The padding follows the closing markers, so the notice stays the same and only the length
    // changes. This page is exactly as long as the bound; one more blank makes it too long.
    const Text fits = page + Text(kNoticePageBound - page.size(), ' ');
    EXPECT_EQ(Load(fits), (std::vector<Text>{"go http://s/?V92"}));
    EXPECT_EQ(Load(fits + " "), (std::vector<Text>{"go d1?V92"}));
    // The first load stored the page's notice, so this also shows that the second load replaced it
    // with the default.
    EXPECT_EQ(state_.ServerNotice.Get(), "d0|d1|d2/|d3/");
}

// The largest notice a page can carry, of bars after its seven fields, is taken whole.
TEST_F(LoadNotice, NoticeOfBarsIsTakenWhole) {
    const Text fields = "p|http://s/|m/|q/|" + kTitle + "|u|" + Ansi("提示");
    // Base64 turns 3 bytes into 4 characters. With 1,000 characters to spare, 1000 / 4 * 3 gives a
    // notice of 750 bytes that encodes to exactly 1,000. The 100 held back leave room for the
    // markup around it, which takes 30.
    const Text notice = fields + Text((kNoticePageBound - 100) / 4 * 3 - fields.size(), '|');
    EXPECT_EQ(Load(Page(notice)), (std::vector<Text>{"go http://s/?V92"}));
    EXPECT_EQ(state_.ServerNotice.Get(), notice);
    // The notice text is stored with all its bars, but the list holds its first seven fields only.
    // The first added bar ends field 6, so that is still the none word.
    EXPECT_EQ(state_.ServerList.Get(), SplitServerNotice(fields));
}

TEST_F(LoadNotice, NoNoticePageGivesTheDefault) {
    RecordingView view(true);
    const Text dead = "http://127.0.0.1:" + std::to_string(testkit::UnusedPort()) + "/notice.html";
    LoadServerNotice(state_, view, dead, kDefault);
    // The view would answer yes, yet nothing is asked, because the default has four fields and
    // thus no version or message.
    EXPECT_EQ(view.events, (std::vector<Text>{"go d1?V92"}));
    EXPECT_EQ(state_.ServerList.Get(), (std::vector<Text>{"d0", "d1", "d2/", "d3/"}));
}

}  // namespace
}  // namespace xl
