// The movie search end to end on a real display: the real MainWin and SearchWin with the real web
// engine against the real xinglan-cloud. A Chinese keyword finds a programme, its page gives the
// episode rows, and a double-click on its BT row plays the torrent in the browser.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "cloud_process.h"
#include "net/http_request.h"
#include "platform/qt/qt_text.h"
#include "testkit/temp_dir.h"
#include "ui/main/main_win.h"
#include "ui/main/web_browser_factory.h"
#include "ui/qt_app.h"
#include "ui/search/search_win.h"

namespace xl {
namespace {

using namespace e2e;

// The test is passed in, so the same scan serves both an exact name and an address prefix. The
// first matching top-level row wins; -1 means no match, which the waits below take as "not there
// yet".
int FindRow(const QTreeWidget* list, int column, const std::function<bool(const QString&)>& is) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (is(list->topLevelItem(i)->text(column))) return i;
    return -1;
}

// The row must exist, so callers wait for an index of 0 or more first. Scrolling comes before the
// rectangle is read, because a row outside the viewport gives a point that no click can reach. The
// single click goes first, as a real double-click also begins with an ordinary press and release.
void DoubleClickRow(QTreeWidget* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    list->scrollToItem(item);
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

TEST(SearchEndToEnd, KeywordThenProgrammeThenBtRowPlays) {
    testing::App();
    testkit::TempDir dir;
    CloudProcess cloud(dir.str() + "/cloud-data");
    const Text web = cloud.WebBase();
    ASSERT_FALSE(web.empty()) << "xinglan-cloud did not start";
    const Text bt = cloud.BtBase();

    std::filesystem::create_directories(dir.path() / "prog");
    AppState state((dir.path() / "prog").string());
    MainWin win(state, MainWinEnv{web + "/notice.html", "", cloud.VodBase(), MakeWebBrowser, "", "",
                                  "", cloud.MovieBase(), bt});
    win.show();
    win.RunStartUp();

    win.search_button_->click();
    SearchWin* search = win.SearchWindow();
    ASSERT_NE(search, nullptr);
    QTreeWidget* results = search->result_list_;
    ASSERT_TRUE(WaitWithEvents([&] { return results->topLevelItemCount() > 0; }))
        << "the first listing did not arrive";

    const QString series = QString::fromUtf8("测试剧集");
    search->keyword_box_->setText(QString::fromUtf8("测试"));
    search->search_button_->click();
    int found = -1;
    // Rows can change while events run, so each turn scans the whole list again. After the wait,
    // found holds the row from the very scan that ended it.
    ASSERT_TRUE(WaitWithEvents([&] {
        found = FindRow(results, 1, [&](const QString& s) { return s == series; });
        return found >= 0;
    })) << "the keyword found nothing";

    DoubleClickRow(results, found);
    QTreeWidget* episodes = search->episode_list_;
    const QString bt_prefix = qt::ToQString(bt);
    int bt_row = -1;
    ASSERT_TRUE(WaitWithEvents([&] {
        bt_row = FindRow(episodes, 1, [&](const QString& s) { return s.startsWith(bt_prefix); });
        return bt_row >= 0;
    })) << "the programme gave no BT row";

    DoubleClickRow(episodes, bt_row);
    EXPECT_TRUE(qt::ToText(win.link_box_->text()).starts_with("thunder://"));
    // The proof of playing comes from the event log of the service, not from the window: the wait
    // ends once a line about a /media/ stream playing is in it.
    ASSERT_TRUE(WaitWithEvents([&] {
        const Text events = HttpRequest(web + "/events");
        return events.find("playing /media/") != Text::npos;
    })) << HttpRequest(web + "/events")
        << "\n"
        << win.browser_control_->Address();
    EXPECT_TRUE(win.browser_control_->Address().starts_with(web + "/play.html?url="));
}

}  // namespace
}  // namespace xl
