// The real AccountWin on the offscreen platform against the real login service, account site and
// history listing of xinglan-cloud, running in this process on free ports.
#include "ui/account/account_win.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <optional>

#include "cloud/cloud_service.h"
#include "links/codecs.h"
#include "links/recording_controls.h"
#include "net/http_request.h"
#include "platform/ansi_literal.h"
#include "platform/md5.h"
#include "platform/qt/message_box.h"
#include "platform/qt/qt_text.h"
#include "qt_app.h"
#include "qt_print.h"
#include "testkit/raw_http_server.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace xl {
namespace {

using namespace std::chrono_literals;

using qt::U;

bool WaitFor(const std::function<bool()>& ready) {
    return testkit::WaitUntil(ready, 30s,
                              [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

class AccountWinTest : public ::testing::Test {
  protected:
    AccountWinTest() {
        testing::App();
        cloud::ServiceConfig config;
        config.web_port = config.vod_port = config.login_port = config.account_port = 0;
        config.movie_port = config.bt_port = 0;
        config.data_dir = (dir.path() / "cloud").string();
        service = std::make_unique<cloud::CloudService>(config);
        std::string error;
        EXPECT_TRUE(service->Start(&error)) << error;
    }
    ~AccountWinTest() override { win.reset(); }

    AccountWin& Open() {
        win = std::make_unique<AccountWin>(
            state,
            AccountWinEnv{service->LoginBase(), service->VodBase(), service->AccountBase(),
                          "http://127.0.0.1/download.html"},
            main, [this] { played.push_back(main.link_text); });
        win->Open();
        return *win;
    }

    // An account made on the account site's page, as a browser posts its form.
    void Register(const Text& name, const Text& password) {
        HttpArgs post;
        post.method = "POST";
        post.body = "_charset_=GBK&account=" + UrlEncodeAnsi(name) +
                    "&password=" + UrlEncodeAnsi(password) +
                    "&password2=" + UrlEncodeAnsi(password);
        Text headers;
        post.response_headers = &headers;
        const Text page = HttpRequest(service->AccountBase() + "/register", post);
        ASSERT_NE(page.find("id=\"done\""), Text::npos) << page;
    }

    void LogIn(const Text& name, const Text& password) {
        win->account_box_->setText(qt::ToQString(name));
        win->password_box_->setText(qt::ToQString(password));
        win->login_button_->click();
    }

    // A play of the play page, sent with the cookies the login left.
    void PlayOnThePage(const Text& payload) {
        const Text page =
            HttpRequest(service->WebBase() + "/play.html?url=" + Base64Encode(payload));
        ASSERT_FALSE(page.empty());
    }

    int Rows() const { return win->history_list_->topLevelItemCount(); }
    QString Cell(int row, int column) const {
        return win->history_list_->topLevelItem(row)->text(column);
    }
    bool BarShown() const { return !win->more_button_->isHidden(); }
    // Waits for the rows of the fetch now running.
    bool WaitForRows(int count) {
        return WaitFor([&] { return Rows() == count && win->more_button_->isEnabled(); });
    }
    Text Setting(const char* key) const { return state.settings.ReadSetting(Ansi(key), "-"); }

    testkit::TempDir dir;
    std::unique_ptr<cloud::CloudService> service;
    AppState state{dir.str()};
    // The main window as the account window sees it, and its link box at each PlayLink.
    xl::testing::RecordingControls main;
    std::vector<Text> played;
    std::unique_ptr<AccountWin> win;
};

TEST_F(AccountWinTest, FormAsCreatedAndHiddenOnClose) {
    state.settings.WriteSetting(Ansi("帐号"), Ansi("张三"));
    state.settings.WriteSetting(Ansi("密码"), "0123456789ABCDEF0123456789ABCDEF");
    state.settings.WriteSetting(Ansi("自动登录"), Ansi("开"));
    AccountWin& w = Open();
    EXPECT_EQ(w.windowTitle(), U("迅雷官方云点播——播放列表"));
    EXPECT_EQ(w.frameGeometry(), QRect(50, 50, 644, 438));
    EXPECT_EQ(w.parentWidget(), nullptr);
    EXPECT_FALSE(w.isModal());

    struct Expected {
        QWidget* control;
        const char* caption;
        QRect geometry;
    };
    const Expected controls[] = {
        {w.history_list_, nullptr, {0, 2, 640, 374}},
        {w.account_label_, "迅雷帐号：", {4, 381, 59, 24}},
        {w.account_box_, "张三", {66, 381, 117, 24}},
        {w.password_label_, "迅雷密码：", {187, 381, 64, 24}},
        {w.password_box_, "0123456789ABCDEF0123456789ABCDEF", {248, 381, 193, 24}},
        {w.login_button_, "登录列表", {444, 382, 56, 24}},
        {w.register_button_, "立即注册", {501, 382, 56, 24}},
        {w.auto_login_button_, "自动登录[开]", {559, 382, 80, 24}},
        {w.more_button_, "显 示 更 多", {0, 376, 488, 34}},
        {w.share_button_, "分享列表", {487, 376, 96, 34}},
        {w.logout_button_, "退出", {582, 376, 56, 34}},
    };
    for (const Expected& c : controls) {
        SCOPED_TRACE(c.control->objectName().toStdString());
        EXPECT_EQ(c.control->geometry(), c.geometry);
        QString text;
        if (auto* b = qobject_cast<QPushButton*>(c.control)) text = b->text();
        if (auto* l = qobject_cast<QLabel*>(c.control)) text = l->text();
        if (auto* e = qobject_cast<QLineEdit*>(c.control)) text = e->text();
        EXPECT_EQ(text, c.caption ? U(c.caption) : QString());
    }
    EXPECT_EQ(w.password_box_->echoMode(), QLineEdit::Password);
    QHeaderView* header = w.history_list_->header();
    ASSERT_EQ(w.history_list_->columnCount(), 3);
    const std::pair<const char*, int> columns[] = {
        {"序号", 60}, {"节目名称", 400}, {"节目地址", 160}};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(w.history_list_->headerItem()->text(c), U(columns[c].first));
        EXPECT_EQ(header->sectionSize(c), columns[c].second);
    }

    // Not logged in: the login row shows and nothing is fetched.
    EXPECT_FALSE(BarShown());
    EXPECT_EQ(w.childAt(450, 390), w.login_button_);
    EXPECT_EQ(Rows(), 0);

    // The bar covers the whole login row once shown.
    w.ShowLoggedInBar();
    for (const QWidget* row :
         {static_cast<QWidget*>(w.account_box_), static_cast<QWidget*>(w.auto_login_button_),
          static_cast<QWidget*>(w.account_label_)}) {
        const QWidget* on_top = w.childAt(row->geometry().center());
        EXPECT_TRUE(on_top == w.more_button_ || on_top == w.share_button_ ||
                    on_top == w.logout_button_);
    }

    w.close();
    EXPECT_TRUE(w.isHidden());
    w.Open();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.account_box_->text(), U("张三"));
}

// Register on the page, log in from the window with a Chinese name holding a blank, play, and
// list the plays a page at a time, numbered across pages and again after a second login.
TEST_F(AccountWinTest, LogInAndListThePlaysPageByPage) {
    const Text name = Ansi("测试 用户");
    Register(name, Ansi("密码1"));
    Open();
    LogIn(name, Ansi("密码1"));
    ASSERT_TRUE(WaitForRows(0));
    EXPECT_TRUE(BarShown());
    EXPECT_EQ(state.LoginState.Get(), LoginState::kLoggedIn);
    EXPECT_EQ(Setting("帐号"), name);
    EXPECT_EQ(Setting("密码"), Md5Hex(Md5Hex(Ansi("密码1"))));

    // 104 links and a library file, the file played last: it heads the list.
    for (int i = 1; i <= 104; ++i)
        PlayOnThePage("http://127.0.0.1/" + std::to_string(i) + Ansi("号 视频.mp4"));
    const Text hash = service->Library().Items().front().info_hash;
    PlayOnThePage("bt://" + hash + "/0");

    win->login_button_->click();
    ASSERT_TRUE(WaitForRows(100));
    EXPECT_EQ(Cell(0, 0), "1");
    EXPECT_EQ(Cell(0, 2), qt::ToQString("bt://" + hash));
    EXPECT_EQ(Cell(1, 0), "2");
    EXPECT_EQ(Cell(1, 1), U("104号 视频.mp4"));
    EXPECT_EQ(Cell(1, 2), U("http://127.0.0.1/104号 视频.mp4"));

    win->more_button_->click();
    EXPECT_FALSE(win->more_button_->isEnabled());
    ASSERT_TRUE(WaitForRows(105));
    EXPECT_EQ(Cell(100, 0), "101");
    EXPECT_EQ(Cell(104, 0), "105");
    EXPECT_EQ(Cell(104, 1), U("1号 视频.mp4"));

    // A second login appends the first page again, numbered from 1.
    win->login_button_->click();
    ASSERT_TRUE(WaitForRows(205));
    EXPECT_EQ(Cell(105, 0), "1");

    // A double-click plays the row; a bt:// address goes as a magnet link.
    QTreeWidget* list = win->history_list_;
    QTreeWidgetItem* first = list->topLevelItem(0);
    list->scrollToItem(first);
    const QPoint at = list->visualItemRect(first).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0], "magnet:?xt=urn:btih:" + hash);
    // Empty space below the rows plays nothing.
    win->history_list_->clear();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(100, 300));
    EXPECT_EQ(played.size(), 1u);
}

// A wrong password says so, changes nothing, and still fetches the first page; the stored
// digest, 32 bytes long, logs in unchanged from the box.
TEST_F(AccountWinTest, WrongPasswordThenTheStoredDigest) {
    Register("bob", "right");
    Open();
    qt::SeenBox seen;
    qt::AnswerNextBox(QMessageBox::Ok, [&seen](const qt::SeenBox& box) { seen = box; });
    LogIn("bob", "wrong");
    EXPECT_EQ(seen.caption, U("密码错误"));
    EXPECT_EQ(seen.label_text, U("密码错误！请核对后重新登录！"));
    EXPECT_FALSE(BarShown());
    EXPECT_EQ(Setting("帐号"), "-");
    EXPECT_EQ(state.LoginState.Get(), LoginState::kNone);
    EXPECT_FALSE(win->more_button_->isEnabled());  // the fetch from offset 0 runs anyway
    ASSERT_TRUE(WaitForRows(0));
    EXPECT_EQ(state.HistoryOffset.Get(), 0);

    LogIn("bob", "right");
    ASSERT_TRUE(BarShown());
    const Text digest = Setting("密码");
    ASSERT_EQ(digest.size(), 32u);
    state.LoginState.Set(LoginState::kLoggedOut);

    // A fresh window reads the stored digest into its box; it logs in as it stands.
    win.reset();
    Open();
    EXPECT_EQ(qt::ToText(win->password_box_->text()), digest);
    win->login_button_->click();
    EXPECT_TRUE(BarShown());
    EXPECT_EQ(state.XunleiPasswordDigest.Get(), digest);
}

// Logged in before the window exists (the start-up login): the first page comes without a click.
TEST_F(AccountWinTest, OpenedWhileLoggedInListsAtOnce) {
    Register("carol", "pw");
    state.XunleiAccount.Set("carol");
    state.XunleiPasswordDigest.Set(Md5Hex(Md5Hex("pw")));
    ASSERT_EQ(XunleiLogin(state, service->LoginBase()), LoginResult::kSuccess);
    PlayOnThePage("http://127.0.0.1/a.mp4");
    state.LoginState.Set(LoginState::kLoggedIn);
    state.HistoryOffset.Set(300);
    Open();
    EXPECT_TRUE(BarShown());
    ASSERT_TRUE(WaitForRows(1));
    EXPECT_EQ(Cell(0, 0), "1");
    EXPECT_EQ(Cell(0, 1), "a.mp4");
}

// The window goes while its first history page is still on the way: the late page reaches
// nothing, and a new window lists its own.
TEST_F(AccountWinTest, DestroyedWhileItsPageIsOnTheWay) {
    std::atomic<bool> release{false};
    testkit::RawHttpServer listing([&release](const std::string&) -> std::optional<std::string> {
        testkit::WaitUntil([&release] { return release.load(); }, 30s);
        return testkit::RawHttpServer::Answer(
            R"({"ret": 0, "history_play_list": [{"gcid":"G", "url_hash": "U", "from": "F", )"
            R"("cid":"C", "file_name": "a.mp4", "src_url": "http://e.com/a.mp4", "file_size": 1}]})");
    });
    state.LoginState.Set(LoginState::kLoggedIn);
    const auto open_on_listing = [&] {
        win = std::make_unique<AccountWin>(
            state, AccountWinEnv{service->LoginBase(), listing.base(), service->AccountBase(), ""},
            main, [] {});
        win->Open();
    };
    open_on_listing();
    ASSERT_TRUE(WaitFor([&listing] { return listing.requests().size() == 1; }));
    win.reset();
    release = true;

    open_on_listing();
    ASSERT_TRUE(WaitForRows(1));
    EXPECT_EQ(Cell(0, 1), "a.mp4");
    EXPECT_EQ(listing.requests().size(), 2u);
}

TEST_F(AccountWinTest, ShareRegisterLogOutAndTheSwitch) {
    Open();
    state.XunleiAccount.Set(Ansi("张三"));
    state.XunleiPasswordDigest.Set("0123456789ABCDEF0123456789ABCDEF");
    qt::SeenBox seen;
    qt::AnswerNextBox(QMessageBox::Ok, [&seen](const qt::SeenBox& box) { seen = box; });
    win->share_button_->click();
    EXPECT_EQ(QApplication::clipboard()->text(),
              U("迅雷帐号：张三\r\n迅雷密码：0123456789ABCDEF0123456789ABCDEF\r\n"
                "使用方法：下载打开星澜云点播——官网列表（输入迅雷帐号及密码）——登录\r\n"
                "星澜云点播下载地址：http://127.0.0.1/download.html"));
    // A title is one line: the text's trailing CR LF would show as two empty boxes.
    EXPECT_EQ(seen.caption, U("分享帐号密码已复制！"));
    // The box shows each CR LF as one line break.
    EXPECT_EQ(seen.label_text,
              U("分享方法1：将已经登录过官网列表的云点播(包括目录下配置文件[pz.ini])压缩后发给需要"
                "分享的人！\n\n分享方法2：将帐号密码发送给需要分享的人(密码已加密)【分享帐号"
                "密码已复制！】\n\n迅雷帐号：张三\n迅雷密码：0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);

    win->register_button_->click();
    ASSERT_EQ(main.navigations.size(), 1u);
    EXPECT_EQ(main.navigations[0], service->AccountBase() + "/register.html?referfrom=I_03");
    EXPECT_TRUE(win->isVisible());

    state.LoginState.Set(LoginState::kLoggedIn);
    win->ShowLoggedInBar();
    new QTreeWidgetItem(win->history_list_, {"1", "x", "y"});
    win->logout_button_->click();
    EXPECT_EQ(state.LoginState.Get(), LoginState::kLoggedOut);
    EXPECT_FALSE(BarShown());
    EXPECT_EQ(Rows(), 1);

    // The switch decides from the stored value and says so in its caption.
    const std::pair<const char*, const char*> turns[] = {{"开", "自动登录[开]"},
                                                         {"关", "自动登录[关]"}};
    for (const auto& [stored, caption] : turns) {
        win->auto_login_button_->click();
        EXPECT_EQ(Setting("自动登录"), Ansi(stored));
        EXPECT_EQ(win->auto_login_button_->text(), U(caption));
    }
    state.settings.WriteSetting(Ansi("自动登录"), Ansi("乱码"));
    win->auto_login_button_->click();
    EXPECT_EQ(Setting("自动登录"), Ansi("关"));
}

}  // namespace
}  // namespace xl
