// The account end to end on a real display: the real MainWin with the real web engine against
// the real xinglan-cloud. An account registered on the account site's page logs in from
// AccountWin; a play in the browser then shows in the account's history, and a double-click on
// it plays it again.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QWebEngineView>

#include "cloud_process.h"
#include "net/http_request.h"
#include "platform/ansi_literal.h"
#include "platform/qt/qt_text.h"
#include "testkit/temp_dir.h"
#include "ui/account/account_win.h"
#include "ui/main/main_win.h"
#include "ui/main/web_browser_factory.h"
#include "ui/qt_app.h"

namespace xl {
namespace {

using namespace e2e;

size_t Count(const Text& text, const Text& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != Text::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Fills the registration form as a user would and sends it.
void SubmitRegistration(MainWin& win, const QString& name, const QString& password) {
    auto* view = qobject_cast<QWebEngineView*>(win.browser_control_->Widget());
    ASSERT_NE(view, nullptr);
    const QString script = QStringLiteral(
                               "document.querySelector('[name=account]').value = '%1';"
                               "document.querySelector('[name=password]').value = '%2';"
                               "document.querySelector('[name=password2]').value = '%2';"
                               "document.querySelector('button[type=submit]').click();")
                               .arg(name, password);
    view->page()->runJavaScript(script);
}

TEST(AccountEndToEnd, RegisterLogInPlayAndPlayFromTheHistory) {
    testing::App();
    testkit::TempDir dir;
    CloudProcess cloud(dir.str() + "/cloud-data");
    const Text web = cloud.WebBase();
    ASSERT_FALSE(web.empty()) << "xinglan-cloud did not start";
    const Text hash = cloud.ItemHash("测试影片.webm");
    ASSERT_EQ(hash.size(), 40u);

    std::filesystem::create_directories(dir.path() / "prog");
    AppState state((dir.path() / "prog").string());
    MainWin win(state, MainWinEnv{web + "/notice.html", "", cloud.VodBase(), MakeWebBrowser,
                                  cloud.LoginBase(), cloud.AccountBase(), web + "/download.html",
                                  cloud.MovieBase(), cloud.BtBase()});
    win.show();
    win.RunStartUp();

    // 立即注册 opens the page in MainWin's browser.
    win.account_button_->click();
    AccountWin* account = win.AccountWindow();
    ASSERT_NE(account, nullptr);
    account->register_button_->click();
    ASSERT_TRUE(WaitWithEvents([&] {
        return win.browser_control_->DocumentTitle() == Ansi("注册星澜帐号");
    })) << win.browser_control_->Address();
    const QString name = QString::fromUtf8("云点播 用户");
    SubmitRegistration(win, name, QStringLiteral("secret-1"));
    ASSERT_TRUE(WaitWithEvents([&] {
        return win.browser_control_->DocumentTitle() == Ansi("注册成功");
    })) << win.browser_control_->DocumentTitle();

    account->account_box_->setText(name);
    account->password_box_->setText(QStringLiteral("secret-1"));
    account->login_button_->click();
    ASSERT_FALSE(account->more_button_->isHidden()) << "the login did not succeed";

    // The browser, carrying the login's cookies, plays a sample.
    win.link_box_->setText(qt::ToQString("magnet:?xt=urn:btih:" + hash));
    win.play_button_->click();
    ASSERT_TRUE(WaitWithEvents([&] {
        return HttpRequest(web + "/events").find("playing /media/" + hash) != Text::npos;
    })) << HttpRequest(web + "/events");

    // Listed again: the play heads the account's history.
    QTreeWidget* list = account->history_list_;
    account->login_button_->click();
    ASSERT_TRUE(WaitWithEvents([&] { return list->topLevelItemCount() > 0; }));
    QTreeWidgetItem* first = list->topLevelItem(0);
    EXPECT_EQ(first->text(0), "1");
    EXPECT_EQ(first->text(2), qt::ToQString("bt://" + hash));

    // A double-click plays it once more: the browser leaves the play page first, so new reports
    // come from the new play.
    win.browser_control_->Navigate(web + "/download.html");
    ASSERT_TRUE(WaitWithEvents([&] {
        return win.browser_control_->Address().starts_with(web + "/download.html") &&
               !win.browser_control_->DocumentTitle().empty();
    }));
    const size_t plays = Count(HttpRequest(web + "/events"), "playing /media/" + hash);
    const QPoint at = list->visualItemRect(first).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(qt::ToText(win.link_box_->text()), "magnet:?xt=urn:btih:" + hash);
    EXPECT_TRUE(win.browser_control_->Address().starts_with(web + "/play.html?url="));
    EXPECT_TRUE(WaitWithEvents([&] {
        return Count(HttpRequest(web + "/events"), "playing /media/" + hash) > plays + 1;
    })) << HttpRequest(web + "/events");
}

}  // namespace
}  // namespace xl
