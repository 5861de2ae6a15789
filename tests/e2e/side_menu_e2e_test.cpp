// The side menu end to end on a real display: the real MainWin with the real web engine against
// the real xinglan-cloud. A click on a category downloads its menu from the service, a click on
// a programme plays it, and the play record file then holds it.
#include <gtest/gtest.h>

#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include "cloud_process.h"
#include "net/http_request.h"
#include "platform/ansi_literal.h"
#include "platform/qt/qt_text.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"
#include "ui/main/main_win.h"
#include "ui/main/web_browser_factory.h"
#include "ui/qt_app.h"

namespace xl {
namespace {

using namespace e2e;

int FindRow(QTreeWidget* list, const QString& label_part) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0).contains(label_part)) return i;
    return -1;
}

void ClickRow(QTreeWidget* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

TEST(SideMenuEndToEnd, CategoryThenProgrammeThenRecord) {
    testing::App();
    testkit::TempDir dir;
    CloudProcess cloud(dir.str() + "/cloud-data");
    const Text web = cloud.WebBase();
    ASSERT_FALSE(web.empty()) << "xinglan-cloud did not start";

    std::filesystem::create_directories(dir.path() / "prog");
    AppState state((dir.path() / "prog").string());
    MainWin win(state,
                MainWinEnv{web + "/notice.html", "", "", MakeWebBrowser, "", "", "", "", ""});
    win.show();
    win.RunStartUp();
    QTreeWidget* list = win.side_menu_list_;
    ASSERT_EQ(list->topLevelItemCount(), 143);
    win.side_menu_button_->click();
    ASSERT_EQ(list->width(), 170);

    const int category = FindRow(list, QString::fromUtf8("连续剧"));
    ASSERT_GE(category, 0);
    ClickRow(list, category);
    const QString series = QString::fromUtf8("测试剧集");
    ASSERT_TRUE(WaitWithEvents([&] { return FindRow(list, series) >= 0 && list->isEnabled(); }))
        << "the category menu did not arrive";

    ClickRow(list, FindRow(list, series));
    const Text programme = web + "/search/html/play/";
    ASSERT_TRUE(WaitWithEvents([&] {
        return win.browser_control_->Address().starts_with(programme) &&
               win.browser_control_->DocumentTitle() == Ansi("测试剧集,蜂鸟电视");
    })) << win.browser_control_->Address();

    // The page's video reports that it plays, with time going on.
    ASSERT_TRUE(WaitWithEvents([&] {
        const Text events = HttpRequest(web + "/events");
        return events.find("playing /media/") != Text::npos &&
               events.find("playing /media/") != events.rfind("playing /media/");
    })) << HttpRequest(web + "/events");

    const Text records = dir.Read("prog/bfjl");
    EXPECT_TRUE(records.starts_with(Ansi("测试剧集★") + win.browser_control_->Address() +
                                    Ansi("★ ★蜂鸟电视\r\n")))
        << records;
}

}  // namespace
}  // namespace xl
