// The real SearchWin on the offscreen platform against a loopback movie site: the form as
// created, listings by category and keyword with their paging, overlapping listings, hiding, a
// programme's episode rows, and playing or copying an episode through a recording main window.
#include "ui/search/search_win.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cloud/cloud_service.h"
#include "links/codecs.h"
#include "links/play_link.h"
#include "links/recording_controls.h"
#include "net/http_request.h"
#include "platform/ansi_literal.h"
#include "platform/qt/qt_text.h"
#include "qt_print.h"
#include "testkit/ports.h"
#include "testkit/raw_http_server.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace xl {
namespace {

using namespace std::chrono_literals;
using Rows = std::vector<std::vector<std::string>>;

using qt::U;

// Builds the one QApplication of the process on first use and hands out the same one afterwards.
// QApplication keeps a reference to argc and uses argv for its whole life, so both are static; as
// locals they would dangle once this call returned.
QApplication& App() {
    static int argc = 1;
    static char name[] = "search_win_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        // As the program does: requests on the window thread let window events run.
        SetThreadPump([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
        return a;
    }();
    return *app;
}

// Delivers pending window events for at most 20 ms, so a waiting test gets back to its condition
// soon even when events keep coming.
void Pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Polls on the test's own thread with Pump between the looks. A plain sleep here would hold up the
// timers, queued signals and repaints that the awaited state may depend on.
bool WaitFor(const std::function<bool()>& ready) {
    return testkit::WaitUntil(ready, 20s, Pump);
}

// The text after the link, " 2010", comes back in the year column with its leading space, so
// Listed expects it in that form.
std::string Entry(const std::string& target, const std::string& name) {
    return "<li><h3><a href=\"" + target + "\">" + name + "</a> 2010</h3></li>\r\n";
}

// A listing page: three entries named after the page, or none for a page number below 1.
std::string ListingPage(const std::string& page_name) {
    // Category addresses carry the page as "_0" and keyword addresses as "page=0". Page 10 does
    // not match by accident, because "_10" and "page=10" hold neither text.
    if (page_name.find("_0") != std::string::npos || page_name.find("page=0") != std::string::npos)
        return "<html>no such page</html>";
    std::string page = "<html>";
    // The page's own name goes into every title, so two listings differ in their rows and a test
    // can tell which one is shown. The targets p/1.html to p/3.html are the same on every page.
    for (int i = 1; i <= 3; ++i)
        page += Entry("p/" + std::to_string(i) + ".html", page_name + "#" + std::to_string(i));
    return page + "</html>";
}

// Two play sources of three and two links, then one BT block of two links.
std::string DetailPage(const std::string& programme) {
    return "<html><script>var GvodUrls = \"http://v/" + programme +
           "/1.mp4###ed2k://|file|b|1|H|/###ftp://v/c\";</script>\r\n"
           "<script>var j=0;for(;;){}</script><script>var GvodUrls = \"d###e\";</script>\r\n"
           "<script>var j=0;for(;;){}</script>"
           "<div class='playlist tmb xmlist'><dl><dd><div class='mline'><span class='mtitle'>"
           "<img src='?cid=123&mc=456'/>return OnDownloadClick_Simple(this,1)"
           "<img src='?cid=x'/>return OnDownloadClick_Simple(this,1)"
           "</a></span></div></dd></dl></div></html>";
}

// The request target of a raw request: what stands between the method and the version.
std::string TargetOf(const std::string& request) {
    // "GET /p/1.html HTTP/1.1" gives "/p/1.html". Without any space, find returns npos and adding
    // 1 wraps to 0, so the whole text comes back; an empty request gives an empty target, which
    // Answer turns down.
    const auto from = request.find(' ') + 1;
    return request.substr(from, request.find(' ', from) - from);
}

// Each test gets its own site, state and recording main window. The site answers through Answer,
// Open puts a SearchWin in front of it, and the helpers below act on the window's widgets and read
// back rows and request targets. Setting slow_ holds matching answers until release_ is set, which
// is how the tests make two requests overlap.
class SearchWinTest : public ::testing::Test {
  protected:
    // Members are built before this body runs, but win_ is still empty then, so the application
    // exists before the first SearchWin.
    SearchWinTest() { App(); }
    ~SearchWinTest() override {
        // Comes first so that an answer still held in Answer is let go now instead of after its 20
        // seconds. The window goes next, and the events left over are then run without it.
        release_ = true;
        win_.reset();
        QCoreApplication::processEvents();
    }

    std::optional<std::string> Answer(const std::string& request) {
        const std::string target = TargetOf(request);
        // A client that went away before its request was whole (a window closed at once).
        if (!target.starts_with("/")) return testkit::RawHttpServer::Answer("", "400 Bad Request");
        // An empty text is found at position 0 of every target, so without the second test an
        // unset slow_ would hold every answer. A held request is answered after 20 seconds even if
        // nobody releases it.
        if (target.find(slow_) != std::string::npos && !slow_.empty())
            testkit::WaitUntil([this] { return release_.load(); }, 20s);
        // Programme targets get a detail page and everything else a listing named by the target
        // without its slash: "/GvodHtml/3_2.html" lists "GvodHtml/3_2.html#1" to "#3".
        if (target.rfind("/p/", 0) == 0) return testkit::RawHttpServer::Answer(DetailPage(target));
        return testkit::RawHttpServer::Answer(ListingPage(target.substr(1)));
    }

    // Returns once the window is visible, which may be before its first listing has arrived, so
    // callers wait for that separately. The check is an EXPECT because an ASSERT cannot be used in
    // a function that returns a value.
    SearchWin& Open() {
        // The play callback copies the link at the moment of the call, so plays_ keeps the whole
        // sequence although main_ holds one link at a time.
        win_ = std::make_unique<SearchWin>(state_, SearchWinEnv{site_.base() + "/", kBt}, main_,
                                           [this] { plays_.push_back(main_.link_text); });
        win_->Open();
        EXPECT_TRUE(WaitFor([this] { return win_->isVisible(); }));
        return *win_;
    }

    // Targets in the order the site recorded them, so a test can check both what was asked and
    // that nothing else was.
    std::vector<std::string> Targets() const {
        std::vector<std::string> targets;
        for (const auto& r : site_.requests()) targets.push_back(TargetOf(r));
        return targets;
    }

    // Reads every column, also those of width 0, so the programme address that the user does not
    // see takes part in the comparisons.
    static Rows RowsOf(const QTreeWidget* list) {
        Rows rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            std::vector<std::string> row;
            for (int c = 0; c < list->columnCount(); ++c)
                row.push_back(qt::ToText(list->topLevelItem(i)->text(c)));
            rows.push_back(row);
        }
        return rows;
    }

    // The rows a listing of page_name shows.
    static Rows Listed(const std::string& page_name) {
        // For "GvodHtml/15.html" the second row is "2", "GvodHtml/15.html#2", "p/2.html", " 2010".
        // This must stay in step with Entry and ListingPage.
        Rows rows;
        for (int i = 1; i <= 3; ++i) {
            const std::string n = std::to_string(i);
            rows.push_back({n, page_name + "#" + n, "p/" + n + ".html", " 2010"});
        }
        return rows;
    }

    // Compares the whole table, so a list that is half filled or still shows the former page does
    // not end the wait.
    bool WaitForListing(const std::string& page_name) {
        return WaitFor([&] { return RowsOf(win_->result_list_) == Listed(page_name); });
    }

    // Finds the button by its object name, which FormAsCreated checks against the caption. click()
    // runs directly connected slots before it returns. A failed ASSERT leaves only this helper:
    // the failure is recorded and the calling test goes on.
    void Click(const char* name) {
        QPushButton* b = win_->findChild<QPushButton*>(U(name));
        ASSERT_NE(b, nullptr) << name;
        b->click();
    }

    // visualItemRect is in viewport coordinates, which is why the mouse events go to the viewport
    // and not to the list itself.
    static void DoubleClick(QTreeWidget* list, int row) {
        QTreeWidgetItem* item = list->topLevelItem(row);
        ASSERT_NE(item, nullptr);
        DoubleClickAt(list, list->visualItemRect(item).center());
    }
    // As the window system delivers it: press, release, double-click, release.
    static void DoubleClickAt(QTreeWidget* list, QPoint at) {
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    }

    // Sends the context menu event itself, without a right button press. sendEvent delivers before
    // it returns, so the event can live on the stack and the clipboard can be read straight after.
    static void RightClick(QTreeWidget* list, QPoint at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &event);
    }
    // The middle of a row in viewport coordinates, as RightClick takes it. The row must exist.
    static QPoint RowPoint(QTreeWidget* list, int row) {
        return list->visualItemRect(list->topLevelItem(row)).center();
    }

    // The loopback site does not serve this address; the tests compare only the links built on it.
    // The closing slash is part of the base, since "123/456" is appended directly.
    static constexpr char kBt[] = "http://bt.test/";
    // Set by the test while Answer polls it, hence atomic.
    std::atomic<bool> release_{false};
    std::string slow_;  // a request target part whose answer waits for release_
    // Declared after release_ and slow_, which its handler reads, so the server is destroyed
    // before they are.
    testkit::RawHttpServer site_{[this](const std::string& r) { return Answer(r); }};
    AppState state_{"/nonexistent"};
    xl::testing::RecordingControls main_;  // the main window as playing sees it
    std::vector<Text> plays_;
    // Declared last so that it would be the first member to go: the window is built on state_ and
    // main_, and its callback uses plays_.
    std::unique_ptr<SearchWin> win_;
};

TEST_F(SearchWinTest, FormAsCreated) {
    SearchWin& win = Open();
    EXPECT_EQ(win.windowTitle(), U("电影搜索利器"));
    EXPECT_EQ(win.parent(), nullptr);
    EXPECT_FALSE(win.isModal());
    EXPECT_EQ(win.frameGeometry(), QRect(50, 50, 931, 553));

    // In the order of category_buttons, since the loop below compares by index. The positions are
    // written out because the steps are uneven: mostly 47, but 49 from the first to the second and
    // 50 before the last. No button carries GvodHtml/15, the category a first opening lists.
    const struct {
        const char* name;
        int left;
        const char* tag;
    } categories[] = {
        {"动作片", 2, "GvodHtml/1"},    {"喜剧片", 51, "GvodHtml/2"},
        {"爱情片", 98, "GvodHtml/3"},   {"科幻片", 145, "GvodHtml/4"},
        {"恐怖片", 192, "GvodHtml/5"},  {"剧情片", 239, "GvodHtml/6"},
        {"战争片", 286, "GvodHtml/13"}, {"其它片", 333, "GvodHtml/14"},
        {"动漫片", 380, "GvodHtml/7"},  {"综艺片", 427, "GvodHtml/8"},
        {"电视剧", 474, "GvodHtml/16"}, {"国产剧", 521, "GvodHtml/9"},
        {"港台剧", 568, "GvodHtml/10"}, {"欧美剧", 615, "GvodHtml/11"},
        {"日韩剧", 662, "GvodHtml/12"}, {"新马泰", 712, "GvodHtml/17"},
    };
    // Must stop the test on a mismatch, because the loop indexes the buttons by the size of the
    // table.
    ASSERT_EQ(win.category_buttons.size(), std::size(categories));
    for (size_t i = 0; i < std::size(categories); ++i) {
        const QPushButton* b = win.category_buttons[i];
        EXPECT_EQ(b->objectName(), U(categories[i].name));
        EXPECT_EQ(b->text(), U(categories[i].name));
        EXPECT_EQ(b->geometry(), QRect(categories[i].left, 8, 45, 20)) << categories[i].name;
        // The tag is the page address without its page number and ending: "GvodHtml/3" leads to
        // GvodHtml/3.html and GvodHtml/3_2.html.
        EXPECT_EQ(b->property("tag").toByteArray(), QByteArray(categories[i].tag));
    }
    EXPECT_EQ(win.keyword_box_->geometry(), QRect(760, 8, 104, 20));
    EXPECT_EQ(win.keyword_box_->text(), QString());
    EXPECT_EQ(win.search_button_->geometry(), QRect(871, 8, 48, 20));
    EXPECT_EQ(win.search_button_->text(), U("搜索"));
    EXPECT_EQ(win.previous_button_->geometry(), QRect(9, 334, 128, 24));
    EXPECT_EQ(win.previous_button_->text(), U("上一页"));
    EXPECT_EQ(win.next_button_->geometry(), QRect(791, 333, 128, 24));
    EXPECT_EQ(win.next_button_->text(), U("下一页"));

    // The address column of the result list has width 0: hidden from the user, yet still there to
    // be read when a row is opened.
    const struct {
        QTreeWidget* list;
        QRect geometry;
        std::vector<std::pair<const char*, int>> columns;
    } lists[] = {
        {win.result_list_,
         {5, 34, 915, 296},
         {{"序号", 100}, {"节目名称", 700}, {"节目地址", 0}, {"上映年代", 90}}},
        {win.episode_list_,
         {9, 364, 911, 152},
         {{"序号", 50},
          {"下载地址    【双击节目地址打开播放】     【右键单击复制节目地址】", 830}}},
    };
    for (const auto& l : lists) {
        EXPECT_EQ(l.list->geometry(), l.geometry);
        ASSERT_EQ(l.list->columnCount(), static_cast<int>(l.columns.size()));
        for (int c = 0; c < l.list->columnCount(); ++c) {
            EXPECT_EQ(l.list->headerItem()->text(c), U(l.columns[c].first));
            EXPECT_EQ(l.list->columnWidth(c), l.columns[c].second) << l.columns[c].first;
        }
    }
}

// Opening the window is enough to ask for the first page, and that is the one request made. Page 1
// has no number in its address. An empty mode tag means that the paging buttons walk category
// pages.
TEST_F(SearchWinTest, FirstOpeningListsCategory15) {
    Open();
    EXPECT_TRUE(WaitForListing("GvodHtml/15.html"));
    EXPECT_EQ(Targets(), std::vector<std::string>{"/GvodHtml/15.html"});
    EXPECT_EQ(state_.MovieSiteBase.Get(), site_.base() + "/");
    EXPECT_EQ(state_.MovieCategory.Get(), "GvodHtml/15");
    EXPECT_EQ(state_.MoviePage.Get(), 1);
    EXPECT_EQ(win_->SearchModeTag(), "");
    EXPECT_EQ(win_->episode_list_->topLevelItemCount(), 0);
}

TEST_F(SearchWinTest, CategoryPagesForwardAndBack) {
    Open();
    ASSERT_TRUE(WaitForListing("GvodHtml/15.html"));
    Click("爱情片");
    EXPECT_TRUE(WaitForListing("GvodHtml/3.html"));
    Click("下一页");
    EXPECT_TRUE(WaitForListing("GvodHtml/3_2.html"));
    Click("下一页");
    EXPECT_TRUE(WaitForListing("GvodHtml/3_3.html"));
    // A category button starts at page 1 again; below it lies page 0, which lists nothing.
    Click("爱情片");
    EXPECT_TRUE(WaitForListing("GvodHtml/3.html"));
    Click("上一页");
    // Three rows are shown before the click, so an empty list can only come from the answer for
    // page 0. Going back is not stopped at page 1: the page number really becomes 0, as the last
    // check of this test confirms.
    EXPECT_TRUE(WaitFor([this] { return win_->result_list_->topLevelItemCount() == 0; }));
    EXPECT_EQ(Targets(), (std::vector<std::string>{"/GvodHtml/15.html", "/GvodHtml/3.html",
                                                   "/GvodHtml/3_2.html", "/GvodHtml/3_3.html",
                                                   "/GvodHtml/3.html", "/GvodHtml/3_0.html"}));
    EXPECT_EQ(state_.MoviePage.Get(), 0);
}

TEST_F(SearchWinTest, KeywordPagesFollowTheBoxAndSwitchBack) {
    Open();
    ASSERT_TRUE(WaitForListing("GvodHtml/15.html"));
    win_->keyword_box_->setText(U("中国"));
    Click("搜索");
    // The keyword travels as percent-escaped GBK bytes, two for each character: D6 D0 and B9 FA.
    const std::string first = "search.asp?page=1&searchword=%D6%D0%B9%FA&searchtype=-1";
    EXPECT_TRUE(WaitForListing(first));
    EXPECT_EQ(win_->SearchModeTag(), "1");
    // Keyword pages are read on the window thread: the click returns with the rows shown.
    Click("下一页");
    EXPECT_EQ(RowsOf(win_->result_list_),
              Listed("search.asp?page=2&searchword=%D6%D0%B9%FA&searchtype=-1"));
    // The keyword is read from the box at each paging click while the page number runs on: with
    // the box emptied after page 2, the next request is page 3 of an empty keyword. The search
    // button is what starts again at page 1.
    win_->keyword_box_->setText(QString());
    Click("下一页");
    EXPECT_EQ(RowsOf(win_->result_list_), Listed("search.asp?page=3&searchword=&searchtype=-1"));
    Click("搜索");
    EXPECT_TRUE(WaitForListing("search.asp?page=1&searchword=&searchtype=-1"));
    Click("上一页");
    // Checked without waiting, as the previous button also reads keyword pages before its click
    // returns.
    EXPECT_EQ(win_->result_list_->topLevelItemCount(), 0);
    // A category button turns paging back to category pages.
    Click("新马泰");
    EXPECT_TRUE(WaitForListing("GvodHtml/17.html"));
    EXPECT_EQ(win_->SearchModeTag(), "");
    Click("下一页");
    EXPECT_TRUE(WaitForListing("GvodHtml/17_2.html"));
    EXPECT_EQ(Targets(), (std::vector<std::string>{
                             "/GvodHtml/15.html",
                             "/search.asp?page=1&searchword=%D6%D0%B9%FA&searchtype=-1",
                             "/search.asp?page=2&searchword=%D6%D0%B9%FA&searchtype=-1",
                             "/search.asp?page=3&searchword=&searchtype=-1",
                             "/search.asp?page=1&searchword=&searchtype=-1",
                             "/search.asp?page=0&searchword=&searchtype=-1",
                             "/GvodHtml/17.html",
                             "/GvodHtml/17_2.html",
                         }));
}

// Enter in the keyword box searches as the button does: the same first page, the same mode.
TEST_F(SearchWinTest, EnterInTheKeywordBoxSearches) {
    Open();
    // The opening listing has to be in first; otherwise its rows could arrive after the search and
    // the order of the requests would not be fixed.
    ASSERT_TRUE(WaitForListing("GvodHtml/15.html"));
    win_->keyword_box_->setText(U("中国"));
    QTest::keyClick(win_->keyword_box_, Qt::Key_Return);
    EXPECT_TRUE(WaitForListing("search.asp?page=1&searchword=%D6%D0%B9%FA&searchtype=-1"));
    EXPECT_EQ(win_->SearchModeTag(), "1");
    EXPECT_EQ(Targets(), (std::vector<std::string>{
                             "/GvodHtml/15.html",
                             "/search.asp?page=1&searchword=%D6%D0%B9%FA&searchtype=-1",
                         }));
}

// A category clicked while a keyword page is still being read: the category's rows stay.
// A movie site that does not answer (nobody listening, a name that is not found) is said on a
// line of the result list, which opens nothing; the next listing that is answered replaces it.
TEST_F(SearchWinTest, AnUnansweredSiteIsSaidInTheList) {
    // A local port with no listener refuses the connection, while the reserved "invalid" domain
    // fails at the name lookup, so both ways of not answering are covered.
    const std::string closed = "http://127.0.0.1:" + std::to_string(testkit::UnusedPort()) + "/";
    for (const std::string& base : {closed, std::string("http://no-such-host.invalid/")}) {
        SCOPED_TRACE(base);
        // Built by hand because Open() is tied to the loopback site. The new window is made before
        // the assignment destroys the former one, so for a moment both stand on the same state_
        // and main_.
        win_ = std::make_unique<SearchWin>(state_, SearchWinEnv{base, kBt}, main_,
                                           [this] { plays_.push_back(main_.link_text); });
        win_->Open();
        QTreeWidget* list = win_->result_list_;
        ASSERT_TRUE(WaitFor([&] { return list->topLevelItemCount() == 1; }));
        const QTreeWidgetItem* line = list->topLevelItem(0);
        EXPECT_TRUE(line->text(0).startsWith(U("无法连接电影站"))) << line->text(0).toStdString();
        // The message spans all columns; inside the first one it would have just 100 pixels.
        EXPECT_TRUE(line->isFirstColumnSpanned());
        EXPECT_FALSE(line->flags() & Qt::ItemIsSelectable);
        // The line is no programme, so double-clicking it must leave the episode list empty.
        DoubleClick(list, 0);
        EXPECT_EQ(win_->episode_list_->topLevelItemCount(), 0);
    }
    // The site answers again: the listing replaces the line.
    state_.MovieSiteBase.Set(site_.base() + "/");
    Click("动作片");
    EXPECT_TRUE(WaitForListing("GvodHtml/1.html"));
}

// The next page of a keyword search is held at the site while a category is clicked and listed.
// When the held answer arrives at last, its rows must not replace those of the category.
TEST_F(SearchWinTest, TheLaterListingWins) {
    Open();
    ASSERT_TRUE(WaitForListing("GvodHtml/15.html"));
    win_->keyword_box_->setText(QStringLiteral("slow"));
    Click("搜索");
    ASSERT_TRUE(WaitForListing("search.asp?page=1&searchword=slow&searchtype=-1"));
    // Set only after page 1 is shown, because that page's target holds the same text and would
    // have been held too.
    slow_ = "searchword=slow";
    bool later_shown = false;
    // Fires inside the click below, while the window thread waits for the slow page and lets
    // events run. The nested wait finishes before release_ is set, so the category's rows are on
    // screen before the slow answer can arrive. Had the timer not run in time, later_shown would
    // still be false.
    QTimer::singleShot(0, win_.get(), [&] {
        Click("喜剧片");
        later_shown = WaitForListing("GvodHtml/2.html");
        release_ = true;
    });
    Click("下一页");  // returns once the slow page is read
    EXPECT_TRUE(later_shown);
    EXPECT_EQ(RowsOf(win_->result_list_), Listed("GvodHtml/2.html"));
    // Shows that the slow page was really asked for, so its rows were dropped and not merely never
    // fetched.
    EXPECT_EQ(Targets().back(), "/search.asp?page=2&searchword=slow&searchtype=-1");
}

TEST_F(SearchWinTest, HidingKeepsTheListsAndAsksNothing) {
    Open();
    ASSERT_TRUE(WaitForListing("GvodHtml/15.html"));
    DoubleClick(win_->result_list_, 0);
    // Three and two play links and two BT links make seven rows. No wait is needed: the programme
    // page is read before the double-click returns.
    ASSERT_EQ(win_->episode_list_->topLevelItemCount(), 7);
    const size_t asked = site_.requests().size();
    // close() gives false because the window refuses the close event and hides itself, which keeps
    // its lists for the next opening.
    EXPECT_FALSE(win_->close());
    EXPECT_FALSE(win_->isVisible());
    win_->Open();
    EXPECT_TRUE(WaitFor([this] { return win_->isVisible(); }));
    EXPECT_EQ(RowsOf(win_->result_list_), Listed("GvodHtml/15.html"));
    EXPECT_EQ(win_->episode_list_->topLevelItemCount(), 7);
    EXPECT_EQ(site_.requests().size(), asked);
}

TEST_F(SearchWinTest, ProgrammeRowsPlayAndCopy) {
    Open();
    ASSERT_TRUE(WaitForListing("GvodHtml/15.html"));
    DoubleClick(win_->result_list_, 1);
    DoubleClick(win_->result_list_, 1);  // fetched twice, shown once
    const std::string bt = std::string(kBt);
    // Play rows are captioned by source, counted from 0, and link, counted from 1: "1-2" is the
    // second link of the second source. BT rows have a full-width dash instead of the hyphen.
    // Their address joins cid and mc with a slash, or is cid alone when there is no mc.
    const Rows expected = {
        {"0-1", "http://v//p/2.html/1.mp4"},
        {"0-2", "ed2k://|file|b|1|H|/"},
        {"0-3", "ftp://v/c"},
        {"1-1", "d"},
        {"1-2", "e"},
        {Ansi("12—1"), bt + "123/456"},
        {Ansi("12—2"), bt + "x"},
    };
    EXPECT_EQ(RowsOf(win_->episode_list_), expected);
    const std::vector<std::string> targets = Targets();
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/p/2.html"), 2);

    DoubleClick(win_->episode_list_, 1);
    DoubleClick(win_->episode_list_, 6);
    // A play source link is handed on as it stands, while a BT address is wrapped as a thunder
    // link first.
    EXPECT_EQ(plays_, (std::vector<Text>{"ed2k://|file|b|1|H|/", ThunderWrap(bt + "x")}));

    // One row of each kind: the text a right click copies must be the very link a double-click
    // plays. The two rounds add plays_[2] and plays_[3].
    for (int row : {1, 5}) {
        RightClick(win_->episode_list_, RowPoint(win_->episode_list_, row));
        DoubleClick(win_->episode_list_, row);
        EXPECT_EQ(qt::ToText(QGuiApplication::clipboard()->text()), plays_.back()) << row;
    }
    EXPECT_EQ(plays_[3], ThunderWrap(bt + "123/456"));
    // Empty space: nothing copied, nothing played.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // Two pixels above the lower edge of the list. The test relies on the seven rows ending above
    // this point, so that there is no item under it.
    const QPoint below(20, win_->episode_list_->viewport()->height() - 2);
    RightClick(win_->episode_list_, below);
    DoubleClickAt(win_->episode_list_, below);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(plays_.size(), 4u);
}

// A second programme double-clicked while the first is still being read: the second one's rows
// stay.
TEST_F(SearchWinTest, TheLaterProgrammeWins) {
    Open();
    ASSERT_TRUE(WaitForListing("GvodHtml/15.html"));
    slow_ = "/p/1.html";
    // Runs while the double-click on row 0 is waiting for its held page. The nested double-click
    // returns with its own rows shown, and only then is the first page let go.
    QTimer::singleShot(0, win_.get(), [&] {
        DoubleClick(win_->result_list_, 2);
        release_ = true;
    });
    DoubleClick(win_->result_list_, 0);
    ASSERT_EQ(win_->episode_list_->topLevelItemCount(), 7);
    // Every programme has seven rows, so the count alone would not tell which one is shown; the
    // address in the first row names p/3.html, the target of row 2.
    EXPECT_EQ(qt::ToText(win_->episode_list_->topLevelItem(0)->text(1)),
              "http://v//p/3.html/1.mp4");
}

// The same window against the real movie site and BT sub-site of xinglan-cloud.
class SearchWinCloudTest : public SearchWinTest {
  protected:
    SearchWinCloudTest() {
        cloud::ServiceConfig config;
        // Port 0 asks the system for a free port, so runs side by side do not collide. The tests
        // take the resulting addresses from the service.
        config.web_port = config.vod_port = config.login_port = config.account_port = 0;
        config.movie_port = config.bt_port = 0;
        config.data_dir = (dir_.path() / "cloud").string();
        service_ = std::make_unique<cloud::CloudService>(config);
        std::string error;
        // An EXPECT, since an ASSERT cannot be used in a constructor.
        EXPECT_TRUE(service_->Start(&error)) << error;
    }
    // win_ belongs to the base class and would outlive service_ and dir_, which go before the base
    // destructor runs. Resetting it here ends the window while its sites still stand.
    ~SearchWinCloudTest() override { win_.reset(); }

    // Unlike Open, this does not wait for the window to be visible. The service's bases have no
    // closing slash, so it is added here.
    SearchWin& OpenOnService() {
        win_ = std::make_unique<SearchWin>(
            state_, SearchWinEnv{service_->MovieBase() + "/", service_->BtBase() + "/"}, main_,
            [this] { plays_.push_back(main_.link_text); });
        win_->Open();
        return *win_;
    }

    // The first episode row whose caption holds the full-width dash, or -1.
    int FirstBtRow() const {
        // The dash is looked for as its two GBK bytes, because ToText gives the program's own
        // encoding. Play source captions such as "0-1" have a plain hyphen and do not match.
        for (int i = 0; i < win_->episode_list_->topLevelItemCount(); ++i)
            if (qt::ToText(win_->episode_list_->topLevelItem(i)->text(0)).find("\xA1\xAA") !=
                std::string::npos)
                return i;
        return -1;
    }

    testkit::TempDir dir_;
    std::unique_ptr<cloud::CloudService> service_;
};

TEST_F(SearchWinCloudTest, ListsPagesAndPlaysAProgrammesLinks) {
    SearchWin& win = OpenOnService();
    ASSERT_TRUE(WaitFor([&] { return win.result_list_->topLevelItemCount() > 0; }));
    const Rows first = RowsOf(win.result_list_);
    EXPECT_EQ(first[0][0], "1");
    EXPECT_FALSE(first[0][2].empty());
    Click("下一页");
    // The list may still hold page 1 or be empty for a moment, so the wait asks for rows that are
    // there and differ from the first page.
    ASSERT_TRUE(WaitFor([&] {
        const Rows rows = RowsOf(win.result_list_);
        return !rows.empty() && rows != first;
    }));
    EXPECT_EQ(RowsOf(win.result_list_)[0][0], "1");

    // Some programme of the page has a torrent on the BT sub-site.
    int bt_row = -1;
    // Each double-click returns with the programme's rows in place, so they can be searched at
    // once. The loop ends at the first programme that has a BT row.
    for (int i = 0; i < win.result_list_->topLevelItemCount() && bt_row < 0; ++i) {
        DoubleClick(win.result_list_, i);
        bt_row = FirstBtRow();
    }
    ASSERT_GE(bt_row, 0);
    // Row 0 is played next as a plain link, so it must not be the BT row itself.
    ASSERT_GT(bt_row, 0) << "no play source row before the BT rows";
    DoubleClick(win.episode_list_, 0);
    EXPECT_EQ(plays_.back(), qt::ToText(win.episode_list_->topLevelItem(0)->text(1)));
    DoubleClick(win.episode_list_, bt_row);
    const Text link = plays_.back();
    ASSERT_EQ(link.rfind("thunder://", 0), 0u) << link;
    const Bytes wrapped = Base64Decode(link.substr(10));
    // A thunder link is the Base64 form of the address with two letters before and two after it.
    // At least four bytes are needed, or the subtraction below would wrap around.
    ASSERT_GE(wrapped.size(), 4u);
    const Text address = wrapped.substr(2, wrapped.size() - 4);
    EXPECT_EQ(address.rfind(service_->BtBase() + "/", 0), 0u) << address;
    const Bytes torrent = HttpRequestBytes(address);
    // A torrent is a bencoded dictionary in which the key "info" is written with its length as
    // "4:info". Finding it shows that the address gave a torrent and not an error page.
    EXPECT_NE(torrent.find("4:info"), Bytes::npos) << address;
}

// Each category button lists its page of the real site, as the program's own reader reads it.
TEST_F(SearchWinCloudTest, EveryCategoryButtonListsItsPage) {
    SearchWin& win = OpenOnService();
    ASSERT_TRUE(WaitFor([&] { return win.result_list_->topLevelItemCount() > 0; }));
    for (QPushButton* button : win.category_buttons) {
        SCOPED_TRACE(button->text().toStdString());
        const Text tag = button->property("tag").toByteArray().toStdString();
        Rows expected;
        for (const MovieEntry& e :
             FetchListing(CategoryPageAddress(service_->MovieBase() + "/", tag, 1)).rows)
            expected.push_back({e.number, e.name, e.target, e.year});
        // An empty expectation would be met by any empty list and prove nothing.
        ASSERT_FALSE(expected.empty());
        button->click();
        EXPECT_TRUE(WaitFor([&] { return RowsOf(win.result_list_) == expected; }));
    }
}

// Every kind of episode row of every programme on the first page plays through the real
// PlayLink: the main window is sent to a play page of the program's web site.
TEST_F(SearchWinCloudTest, EveryKindOfRowPlaysThroughPlayLink) {
    const Text play_page = service_->WebBase() + "/play.html";
    state_.ServerList.Set({play_page});
    // Here the callback runs PlayLink instead of recording the link, so the result is read from
    // the navigations of main_.
    win_ = std::make_unique<SearchWin>(
        state_, SearchWinEnv{service_->MovieBase() + "/", service_->BtBase() + "/"}, main_, [this] {
            PlayLink(state_, main_, PlayEnv{dir_.str(), service_->VodBase()});
        });
    win_->Open();
    QTreeWidget* results = win_->result_list_;
    ASSERT_TRUE(WaitFor([&] { return results->topLevelItemCount() > 0; }));
    std::set<std::string> kinds;
    for (int i = 0; i < results->topLevelItemCount(); ++i) {
        DoubleClick(results, i);
        QTreeWidget* episodes = win_->episode_list_;
        ASSERT_GT(episodes->topLevelItemCount(), 0) << i;
        for (int j = 0; j < episodes->topLevelItemCount(); ++j) {
            const Text address = qt::ToText(episodes->topLevelItem(j)->text(1));
            // The scheme of the address: "magnet:?xt" gives "magnet". An address without a colon
            // counts as a kind of its own.
            const std::string kind = address.substr(0, address.find(':'));
            // Each kind is played once over all programmes, at the first row that shows it. The
            // first BT row of a programme is counted as "http bt", apart from direct http media.
            if (!kinds.insert(kind + (FirstBtRow() == j ? " bt" : "")).second) continue;
            // Cleared so that the last navigation must come from this double-click.
            main_.navigations.clear();
            DoubleClick(episodes, j);
            ASSERT_FALSE(main_.navigations.empty()) << address;
            EXPECT_EQ(main_.navigations.back().rfind(play_page + "?url=", 0), 0u) << address;
        }
    }
    // Magnet, direct media and thunder links of the play sources, and the BT rows.
    EXPECT_GE(kinds.size(), 4u);
}

}  // namespace
}  // namespace xl
