// The notice page read by the program's own LoadServerNotice.
#include <vector>

#include "app/app_state.h"
#include "app/server_notice.h"
#include "cloud/web/notice_page.h"
#include "cloud_fixture.h"
#include "platform/ansi_literal.h"

namespace xl::cloud::testing {
namespace {

using CloudNoticeTest = CloudTest;

// Takes the place of a real view by writing down what LoadServerNotice asks of it, so a test can
// compare whole lists, in order, once the call has returned.
class RecordingView : public NoticeView {
  public:
    Text Title() const override { return Ansi(kCurrentTitle); }
    void Navigate(const Text& address) override { navigated.push_back(address); }
    // Only the caption is recorded. The second text is ignored, so the tests say nothing about it.
    bool AskYesNo(const Text& caption, const Text&) override {
        asked.push_back(caption);
        return answer_yes;
    }
    // Caption and text are joined with a bar, so one string checks both, as in "温馨提示|服务器今晚维护".
    void ShowMessage(const Text& caption, const Text& text) override {
        shown.push_back(caption + "|" + text);
    }

    // Answering yes is what brings the download page into the list of navigations when an update
    // is offered.
    bool answer_yes = true;
    std::vector<Text> navigated, asked, shown;
};

// A fallback that differs from the page's notice, so using it would show.
const Text kFallback = Base64Encode("http://fallback/play|http://fallback/start|m/|s/");

TEST_F(CloudNoticeTest, DefaultNoticeGivesTheSiteAddressesAndNoBox) {
    testkit::TempDir program;
    AppState state(program.str());
    RecordingView view;
    LoadServerNotice(state, view, Web("/notice.html"), kFallback);

    const auto list = state.ServerList.Get();
    // An ASSERT, because the lines below index up to 6 and would read past the end of a shorter
    // list.
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(list[0], Web("/play.html"));
    EXPECT_EQ(list[4], Ansi(kCurrentTitle));
    EXPECT_EQ(list[6], Ansi("提示"));
    EXPECT_EQ(state.MenuSiteBase.Get(), Web("/menu/"));
    EXPECT_EQ(state.SearchSiteBase.Get(), Web("/search/"));
    // Comparing the whole vector also proves that nothing else was opened.
    EXPECT_EQ(view.navigated, std::vector<Text>{Web("/start.html?V92")});
    EXPECT_TRUE(view.asked.empty());
    EXPECT_TRUE(view.shown.empty());
    // The start page it opens is there.
    EXPECT_EQ(Fetch(Web("/start.html?V92")).status, 200);
}

class CloudNoticeFlagsTest : public CloudTest {
  protected:
    // This replaces the base SetUp, so it has to call Start itself, and only after the notice
    // entries are in config_.
    void SetUp() override {
        config_.notice[kNewestTitle] = "星澜云点播 V9.3 正式版";
        config_.notice[kMessage] = "服务器今晚维护";
        Start();
    }
};

// Behind a front the pages link to the front's sites, not to the node that made them.
class CloudFrontTest : public CloudTest {
  protected:
    void SetUp() override {
        config_.front_host = "vod.example";
        config_.front_port = 28600;
        Start();
    }
};

TEST_F(CloudFrontTest, PagesLinkToTheFront) {
    // The notice sits Base64-encoded between double parentheses, so it must be decoded before an
    // address can be searched for in it.
    const Text notice = Base64Decode(TextBetween(Fetch(Web("/notice.html")).body, "((", "))"));
    EXPECT_NE(notice.find("http://vod.example:28600/play.html"), Text::npos) << notice;
    EXPECT_EQ(notice.find("127.0.0.1"), Text::npos) << notice;
    // A programme page of the movie site: its plays and its torrent.
    const Text location = TextBetween(Fetch(MovieBase()).headers, "Location: ", "\r\n");
    const Text listing = Fetch(service_->MovieBase() + location).body;
    // TextBetween returns only what lies between its marks, so the "GvodPlay/" prefix is put back
    // to form the path.
    const Text programme = "GvodPlay/" + TextBetween(listing, "GvodPlay/", "\"");
    const Text page = Fetch(MovieBase() + programme).body;
    EXPECT_NE(page.find("http://vod.example:28600/"), Text::npos) << programme;
    // The fixture sets only port 28600. The page must also carry 28605, five above it.
    EXPECT_NE(page.find("http://vod.example:28605/"), Text::npos) << programme;
    EXPECT_EQ(page.find("127.0.0.1"), Text::npos) << programme;
}

TEST_F(CloudNoticeFlagsTest, NewerTitleAsksForUpdateAndMessageIsShown) {
    testkit::TempDir program;
    AppState state(program.str());
    RecordingView view;
    LoadServerNotice(state, view, Web("/notice.html"), kFallback);

    EXPECT_EQ(view.asked, std::vector<Text>{Ansi("发现新版本:星澜云点播 V9.3 正式版")});
    // The order matters: the start page opens first, and the download page follows the yes to the
    // question.
    EXPECT_EQ(view.navigated, (std::vector<Text>{Web("/start.html?V92"), Web("/download.html")}));
    EXPECT_EQ(view.shown, std::vector<Text>{Ansi("温馨提示|服务器今晚维护")});
    EXPECT_EQ(Fetch(Web("/download.html")).status, 200);
}

}  // namespace
}  // namespace xl::cloud::testing
