// The real MainWin on the offscreen platform with a recording browser, against a loopback
// service for the notice page, the sub-file listing and torrent downloads.
#include "ui/main/main_win.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/default_menu.h"
#include "app/play_record.h"
#include "links/codecs.h"
#include "links/loopback_service.h"
#include "platform/ansi_literal.h"
#include "platform/qt/message_box.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/skin.h"
#include "qt_app.h"
#include "qt_print.h"
#include "recording_browser.h"
#include "testkit/raw_http_server.h"
#include "testkit/temp_dir.h"
#include "testkit/torrent_maker.h"
#include "testkit/wait.h"
#include "ui/account/account_win.h"
#include "ui/main/prompt_win.h"
#include "ui/search/list_cells.h"
#include "ui/search/search_win.h"

namespace xl {
namespace {

using namespace std::chrono_literals;
using testing::App;
using testing::RecordingBrowser;
using testing::Settle;

// Forty hex digits in upper case, the form in which the service sees a hash even when the link
// spells part of it in lower case, as the magnet test shows.
constexpr char kHash[] = "0123456789ABCDEF0123456789ABCDEF01234567";

// Builds the service's JSON reply for a number of files. The indexes run 4, 7, 10 and so on while
// the names run f1, f2, f3, so an index equals neither the file's number nor its position and a
// mix-up shows in the played address. name_tail goes between the number and ".mkv" to make names
// long; zero files give an empty list.
std::string Listing(int files, const std::string& name_tail = "") {
    std::string list;
    for (int i = 0; i < files; ++i) {
        if (i > 0) list += ", ";
        list += R"({"index": )" + std::to_string(4 + 3 * i) + R"(, "url_hash": "u", "name": "f)" +
                std::to_string(i + 1) + name_tail + R"(.mkv"})";
    }
    return R"({"ret": 0, "subfile_list": [)" + list + "]}";
}

using qt::U;

// A loopback port that was free a moment ago and has no listener.
int ClosedPort() {
    // Port 0 lets the system choose a free port. The number has to be read before close(), since a
    // closed server no longer reports one.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// Shared fixture: a temporary folder, a loopback service, the application state over that folder
// and at most one window. Members are built in the order they are declared, so state can take its
// path from dir. browser is borrowed from the window, which receives the object itself; it is null
// before Open() and must not be used between win.reset() and the next Open().
class MainWinTest : public ::testing::Test {
  protected:
    MainWinTest() {
        App();
        const Text base = service.Base();
        // The notice is a Base64 text between (( and )), its fields split by a bar: play page,
        // start page, menu folder and search folder. The update test appends a newer title, an
        // update page and a message. A test that wants another notice has to write it before
        // Open(), because start-up reads it there.
        service.SetFile("notice.html", "<p>((" +
                                           Base64Encode(PlayPage() + "|" + base + "/start.html|" +
                                                        base + "/menu/|" + base + "/search/") +
                                           "))</p>");
    }
    ~MainWinTest() override {
        // The window goes first, while the service, the state and the folder it works with still
        // exist. Settle() then runs without a window, and a false result counts against the test
        // that has just ended.
        win.reset();
        EXPECT_TRUE(Settle());
    }

    Text PlayPage() const { return service.Base() + "/play.html"; }
    Text PlayAddress(const Text& payload) const {
        return PlayPage() + "?url=" + Base64Encode(payload);
    }
    // Keys and values pass through Ansi() both ways, so an expected Chinese value needs Ansi() as
    // well. The fallback "-" keeps a missing key apart from one that holds an empty text.
    Text Setting(const char* key) const { return state.settings.ReadSetting(Ansi(key), "-"); }
    void Set(const char* key, const char* value) {
        state.settings.WriteSetting(Ansi(key), Ansi(value));
    }

    // Builds the window, shows it, runs start-up and waits until things have settled. Settings,
    // files, the notice, login_base and account_base must be in place before the call. The
    // assignment to win creates the new window before it deletes an old one, so a test that opens
    // twice resets win in between.
    MainWin& Open() {
        MainWinEnv env{service.Base() + "/files/notice.html",
                       "",
                       service.Base(),
                       [this](QWidget* parent) {
                           auto b = std::make_unique<RecordingBrowser>(parent);
                           // The raw pointer is taken here because the return hands the object
                           // over to the window; afterwards this is the fixture's one way to reach
                           // the recorded navigations.
                           browser = b.get();
                           return b;
                       },
                       login_base,
                       account_base,
                       "http://example.invalid/download.html",
                       "http://127.0.0.1:1/",
                       "http://127.0.0.1:1/"};
        win = std::make_unique<MainWin>(state, std::move(env));
        // Closing is counted instead of ending the program. The action is set before start-up, so
        // a close at any later moment is seen.
        win->SetCloseAction([this] { ++closed; });
        win->show();
        win->RunStartUp();
        EXPECT_TRUE(Settle());
        return *win;
    }

    // Plays as a user would, through the link box and the button. click() returns when the handler
    // is done, including a wait for the file listing, so callers can check the navigation on their
    // next line.
    void Play(const Text& link) {
        win->link_box_->setText(qt::ToQString(link));
        win->play_button_->click();
    }

    // Sends the two events of a file drop straight to the target: first the enter event, then the
    // drop. A real drop reaches a widget only after it accepted the enter event, which is why that
    // is asserted first. The assertion leaves just this helper, so the calling test runs on and
    // fails at its own expectations.
    void Drop(QWidget* target, const QString& path) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        const QPoint at(10, 10);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        EXPECT_TRUE(Settle());
    }

    testkit::TempDir dir;
    xl::testing::LoopbackService service;
    AppState state{dir.str()};
    Text login_base = "http://127.0.0.1:1";  // no login service unless a test names one
    Text account_base = "http://127.0.0.1:1";
    RecordingBrowser* browser = nullptr;
    std::unique_ptr<MainWin> win;
    int closed = 0;
};

// Checks the captions and the state of the controls after a first start in an empty folder; the
// switches therefore read [关].
TEST_F(MainWinTest, FormAsCreated) {
    MainWin& w = Open();
    EXPECT_EQ(w.windowTitle(), U("星澜云点播 V9.2 正式版"));
    EXPECT_EQ(w.palette().color(QPalette::Window), QColor(Qt::black));
    const std::pair<QPushButton*, const char*> captions[] = {
        {w.account_button_, "官网列表"},    {w.divider_bar_, ""},
        {w.pin_button_, "置顶[关]"},        {w.keyword_search_button_, "搜"},
        {w.menu_back_button_, "返回"},      {w.search_button_, "电影搜索器"},
        {w.play_button_, "播放"},           {w.side_menu_button_, "应用列表[关]"},
        {w.monitor_button_, "监控连接[关]"}};
    for (const auto& [button, caption] : captions) {
        EXPECT_EQ(button->text(), U(caption)) << button->objectName().toStdString();
        EXPECT_EQ(button->font().pixelSize(), 12);
    }
    EXPECT_EQ(w.menu_back_button_->font().family(), U("宋体"));
    // Start-up has filled the side menu from the local menu it wrote, which enables it.
    EXPECT_TRUE(w.menu_back_button_->isEnabled());
    EXPECT_TRUE(w.play_button_->isDefault());
    EXPECT_FALSE(w.file_selector_->isEnabled());
    EXPECT_TRUE(w.side_menu_list_->isEnabled());
    // 143 is the number of rows in the default menu. Other tests use the same number to tell that
    // the menu, and not the list of play records, is showing.
    EXPECT_EQ(w.side_menu_list_->topLevelItemCount(), 143);
    EXPECT_EQ(w.side_menu_list_->columnCount(), 6);
    EXPECT_EQ(w.side_menu_list_->columnWidth(0), 145);
    // The sixth column holds data of the row but has no width, so it stays out of sight.
    EXPECT_EQ(w.side_menu_list_->columnWidth(5), 0);
    EXPECT_TRUE(w.hand_off_box_->isHidden());
    EXPECT_TRUE(w.hand_off_box_->text().isEmpty());
    EXPECT_EQ(w.link_box_->text(),
              U("支持普通下载链接、BT种子、电驴、磁力链、种子特征码…(BT种子拖入播放 或 "
                "关联种子播放)"));
    EXPECT_EQ(w.keyword_box_->text(), U("电影 电视 演员"));
    EXPECT_EQ(w.divider_bar_->iconSize(), QSize(43, 7));
}

TEST_F(MainWinTest, FirstStartInAnEmptyDirectory) {
    MainWin& w = Open();
    // The skin file is parsed and not just looked for: start-up must have written a package that
    // can be read back.
    EXPECT_TRUE(skin::ReadPackage(dir.Read("SkinH_EL.dll")).has_value());
    EXPECT_EQ(dir.Read("http"), DefaultMenuText());
    EXPECT_EQ(dir.Read("bfjl"), DefaultPlayRecordText());
    EXPECT_EQ(Setting("关联"), Ansi("关"));
    EXPECT_EQ(w.association_button_->text(), U("关联种子[关]"));
    EXPECT_EQ(w.frameGeometry(), QRect(50, 50, 1000, 600));
    EXPECT_EQ(w.side_menu_list_->width(), 0);
    // With the switch off the timer is neither running nor given a period; the 1500 milliseconds
    // appear when monitoring starts.
    EXPECT_FALSE(w.monitor_timer_->isActive());
    EXPECT_EQ(w.monitor_timer_->interval(), 0);
    EXPECT_FALSE(w.styleSheet().isEmpty()) << "skin attached";
    // One navigation in all: the start page named by the notice, with ?V92 appended by the window.
    EXPECT_EQ(browser->navigations, std::vector<Text>{service.Base() + "/start.html?V92"});
    // The outer frame is 1000 x 600; the browser fills the client area but the bottom 49.
    EXPECT_EQ(w.browser_control_->Widget()->geometry(), QRect(0, 0, w.width(), w.height() - 49));
}

TEST_F(MainWinTest, LaterStartKeepsFilesAndRestoresSwitchesAndGeometry) {
    // This is no valid skin package, and the empty bfjl below is no valid record list. Both must
    // survive, so it is the file's existence that counts at start-up and not its content.
    dir.Write("SkinH_EL.dll", "kept");
    dir.Write("http", Ansi("自己的菜单★0★dy★首页"));
    dir.Write("bfjl", "");
    // Left by a settings write that was killed half way.
    dir.Write(".pz.ini.tmp-a1B2c3", "[half");
    Set("关联", "开");
    Set("应用列表", "开");
    Set("监控", "");  // anything but "关" is on
    Set("左边", "10");
    Set("顶边", "20");
    Set("宽度", "800");
    // The unit behind the digits is ignored: the frame checked below is 500 high.
    Set("高度", "500px");
    MainWin& w = Open();
    EXPECT_EQ(dir.Read("SkinH_EL.dll"), "kept");
    EXPECT_EQ(dir.Read("bfjl"), "");
    // One row instead of 143 proves that the menu came from the file on disk. The row's text is
    // the part before the first star.
    ASSERT_EQ(w.side_menu_list_->topLevelItemCount(), 1);
    EXPECT_EQ(w.side_menu_list_->topLevelItem(0)->text(0), U("自己的菜单"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / ".pz.ini.tmp-a1B2c3"));
    EXPECT_EQ(Setting("关联"), Ansi("开"));
    EXPECT_EQ(w.association_button_->text(), U("关联种子[开]"));
    EXPECT_EQ(w.side_menu_button_->text(), U("应用列表[开]"));
    EXPECT_EQ(w.monitor_button_->text(), U("监控连接[开]"));
    EXPECT_TRUE(w.monitor_timer_->isActive());
    EXPECT_EQ(w.monitor_timer_->interval(), 1500);
    EXPECT_EQ(w.frameGeometry(), QRect(10, 20, 800, 500));
    // The list takes the right 170 pixels, below the keyword row of 24 and above the bottom 49.
    // With a client area of 800 by 500 that is x = 630, y = 24 and a height of 500 - 49 - 24 =
    // 427.
    EXPECT_EQ(w.side_menu_list_->geometry(), QRect(w.width() - 170, 24, 170, w.height() - 49 - 24));
    EXPECT_EQ(w.browser_control_->Widget()->width(), w.width() - 170);
}

TEST_F(MainWinTest, StartUpLaysOutTheRestoredSideMenuAtTheSameSize) {
    // The default geometry keeps the client size where the frame adds nothing (X11 without a
    // window manager), so no resize event follows the restored switches.
    Set("应用列表", "开");
    MainWin& w = Open();
    EXPECT_EQ(w.side_menu_button_->text(), U("应用列表[开]"));
    EXPECT_EQ(w.browser_control_->Widget()->geometry(),
              QRect(0, 0, w.width() - 170, w.height() - 49));
    EXPECT_EQ(w.side_menu_list_->geometry(), QRect(w.width() - 170, 24, 170, w.height() - 49 - 24));
    // QRect::bottom() gives the last row inside the rectangle, hence the 1 taken off; right()
    // further down works the same way.
    EXPECT_EQ(w.link_box_->geometry().bottom(), w.height() - 1) << "no strip below the bottom row";
    EXPECT_EQ(w.side_menu_button_->geometry(), QRect(w.width() - 80, w.height() - 24, 80, 24));
    // The keyword row starts at the list's left edge and holds a box of 100, a button of 24 and
    // one of 41. In a client area 1000 wide it covers 830 to 994.
    EXPECT_EQ(w.menu_back_button_->geometry().right(), w.width() - 170 + 100 + 24 + 41 - 1);
}

TEST_F(MainWinTest, UpdatePromptAndNoticeAreRealBoxesWithLiteralTexts) {
    const Text base = service.Base();
    // Markup, an entity, leading blanks and a Windows line end in one message. The box must show
    // the first three literally, while the line end arrives as a single \n.
    const Text message = Ansi("<b>停机</b> 维护\r\n  今晚 &amp; 明早");
    service.SetFile("notice.html",
                    "((" +
                        Base64Encode(PlayPage() + "|" + base + "/start.html|" + base + "/menu/|" +
                                     base + "/search/|" + Ansi("星澜云点播 V9.3 正式版") + "|" +
                                     base + "/update.html|" + message) +
                        "))");
    const QString blanks(13, u' ');
    const QString prompt = blanks + U("本软件已更新!是否立即升级到最新版本?\n\n\n") + blanks +
                           U("当前版本：星澜云点播 V9.2 正式版\n\n") + blanks +
                           U("最新版本：星澜云点播 V9.3 正式版\n\n");
    // Both answers are tried, each with a window of its own. The question's answer decides about
    // the second navigation, and the notice box follows either way.
    for (const QMessageBox::StandardButton answer : {QMessageBox::Yes, QMessageBox::No}) {
        std::vector<qt::SeenBox> seen;
        const auto keep = [&seen](const qt::SeenBox& box) { seen.push_back(box); };
        // Both answers are queued before Open(), because the boxes run inside start-up and would
        // otherwise wait for a user. They are used in order: the question takes the first, the
        // notice the second.
        qt::AnswerNextBox(answer, keep);
        qt::AnswerNextBox(QMessageBox::Ok, keep);
        Open();
        // Asserted, not just expected, since the lines below index both entries.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].caption, U("发现新版本:星澜云点播 V9.3 正式版"));
        EXPECT_EQ(seen[0].label_text, prompt);
        EXPECT_EQ(seen[0].label_format, Qt::PlainText);
        EXPECT_EQ(seen[0].icon, QMessageBox::Question);
        EXPECT_EQ(seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
        // No is the default, so pressing Enter without reading does not start an upgrade.
        EXPECT_EQ(seen[0].default_button, QMessageBox::No);
        EXPECT_TRUE(seen[0].modal);
        EXPECT_EQ(seen[1].caption, U("温馨提示"));
        EXPECT_EQ(seen[1].label_text, U("<b>停机</b> 维护\n  今晚 &amp; 明早"));
        EXPECT_EQ(seen[1].label_format, Qt::PlainText);
        EXPECT_EQ(seen[1].icon, QMessageBox::NoIcon);
        EXPECT_EQ(seen[1].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // The start page is opened in both cases; Yes adds the update page after it.
        std::vector<Text> pages{base + "/start.html?V92"};
        if (answer == QMessageBox::Yes) pages.push_back(base + "/update.html");
        EXPECT_EQ(browser->navigations, pages);
        // The window has to be gone before the next round builds another one.
        win.reset();
    }
}

TEST_F(MainWinTest, StartArgumentReplacesTheStartPage) {
    service.SetListing(kHash, Listing(3));
    // Set before Open(), since start-up is what plays it. Two navigations are recorded and the
    // second is the play: the first listed file, whose index is 4.
    state.StartArgument.Set(kHash);
    MainWin& w = Open();
    ASSERT_EQ(browser->navigations.size(), 2u);
    EXPECT_EQ(browser->navigations[1], PlayAddress(std::string("bt://") + kHash + "/4"));
    EXPECT_EQ(w.file_selector_->count(), 3);
}

TEST_F(MainWinTest, MagnetWithThreeFiles) {
    service.SetListing(kHash, Listing(3));
    MainWin& w = Open();
    // A magnet that is hard to read on purpose: the scheme is in upper case, the hash turns to
    // lower case after twenty digits, and a further parameter follows it. The result is still
    // kHash once the case is levelled.
    const Text magnet = std::string("MAGNET:?xt=urn:btih:") + Text(kHash).substr(0, 20) +
                        "456789abcdef01234567&dn=x";
    Play(magnet);
    // A single request, with the hash in upper case and without the &dn part.
    EXPECT_EQ(service.ListingRequests(), std::vector<std::string>{kHash});
    EXPECT_EQ(browser->navigations.back(), PlayAddress(std::string("bt://") + kHash + "/4"));
    ASSERT_EQ(w.file_selector_->count(), 3);
    // The selector lists the files in reverse, so the first file stands in the last row. That row
    // is selected because the first file is the one being played.
    EXPECT_EQ(w.file_selector_->itemText(0), U("      视频3:f3.mkv"));
    EXPECT_EQ(w.file_selector_->itemText(2), U("      视频1:f1.mkv"));
    EXPECT_EQ(w.file_selector_->currentIndex(), 2);
    EXPECT_TRUE(w.file_selector_->isEnabled());
    EXPECT_EQ(w.LinkText(), magnet) << "the info-hash path leaves the link box alone";

    // Stands for the user choosing the top row. It holds the third file, so the index must be 4 +
    // 3 * 2 = 10; using the row number directly would play the first file again.
    Q_EMIT w.file_selector_->activated(0);
    EXPECT_EQ(browser->navigations.back(), PlayAddress(std::string("bt://") + kHash + "/10"));
}

TEST_F(MainWinTest, HugeAndGarbledListings) {
    MainWin& w = Open();
    // A thousand names of more than 300 characters each: the list must be taken whole, without a
    // cut in the number of rows.
    service.SetListing(kHash, Listing(1000, std::string(300, 'n')));
    Play(kHash);
    EXPECT_EQ(w.file_selector_->count(), 1000);
    // The reply mentions an index but is not JSON. The rows of the previous play have to go, and
    // the play falls back to the magnet page instead of stopping.
    service.SetListing(kHash, R"({"index": garbled)");
    Play(kHash);
    EXPECT_EQ(w.file_selector_->count(), 0);
    // An empty selector stays enabled here, unlike after a listing with a single file, which
    // disables it.
    EXPECT_TRUE(w.file_selector_->isEnabled());
    EXPECT_EQ(browser->navigations.back(),
              PlayAddress(std::string("magnet:?xt=urn:btih:") + kHash));
}

TEST_F(MainWinTest, DroppedFiles) {
    const auto made = xl::testkit::MakeTorrent(dir, "dropped");
    service.SetListing(made.hash, Listing(1));
    MainWin& w = Open();
    // Dropped on the browser, which would otherwise take the drop itself; the name is Chinese.
    const std::string path = dir.Write("种子 文件.torrent", dir.Read("dropped-made.torrent"));
    Drop(w.browser_control_->Widget(), QString::fromStdString(path));
    // A dropped torrent replaces the link box's text with its magnet link, whereas a typed hash or
    // magnet is left as it was.
    EXPECT_EQ(w.LinkText(), "magnet:?xt=urn:btih:" + made.hash);
    EXPECT_EQ(browser->navigations.back(), PlayAddress("bt://" + made.hash + "/4"));
    EXPECT_EQ(w.file_selector_->count(), 1);
    // With one file there is nothing to choose, so the selector is filled but disabled.
    EXPECT_FALSE(w.file_selector_->isEnabled());

    // A file named like a torrent that is none only puts the message in the link box.
    const size_t navigations = browser->navigations.size();
    Drop(w.link_box_, QString::fromStdString(dir.Write("fake.torrent", "not a torrent")));
    EXPECT_EQ(w.LinkText(), Ansi("   BT文件种子解析失败！"));
    // Compared with the count taken before the drop: a failed parse must not navigate at all.
    EXPECT_EQ(browser->navigations.size(), navigations);
    // Any other file goes to the service as a hash; without a listing its magnet page opens.
    const std::string notes = dir.Write("notes.txt", "text");
    Drop(&w, QString::fromStdString(notes));
    // The whole path ends up where the hash would be. The window makes no check of its own that
    // the text looks like a hash.
    EXPECT_EQ(browser->navigations.back(), PlayAddress("magnet:?xt=urn:btih:" + notes));
}

TEST_F(MainWinTest, FailedTorrentDownloads) {
    MainWin& w = Open();
    // Nothing listens on the port: the empty download is written all the same.
    Play("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/a.torrent");
    // The download goes into the application's folder under this fixed name. Existence is checked
    // separately, so that an empty file is told apart from a missing one.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "1.torrent"));
    EXPECT_EQ(dir.Read("1.torrent"), "");
    EXPECT_EQ(w.LinkText(), Ansi("   BT文件种子解析失败！"));
    // An error page is a body like any other; it is no torrent either.
    w.link_box_->clear();
    Play(service.Base() + "/files/missing.torrent");
    // The second download has overwritten the first under the same name.
    EXPECT_EQ(dir.Read("1.torrent"), "<html>not found</html>");
    EXPECT_EQ(w.LinkText(), Ansi("   BT文件种子解析失败！"));
}

// While the cloud is asked for a torrent's files the window says so and shows a busy cursor; a
// second press of Play for the same text asks nothing more. What the play gives stays the same.
TEST_F(MainWinTest, WaitingForTheListingIsShownAndASecondPressDoesNothing) {
    // Two files, so the play that follows the wait also has to fill the selector.
    service.SetListing(kHash, Listing(2));
    MainWin& w = Open();
    // The note is found by its object name. It exists from the start and is merely hidden until
    // there is something to say.
    const auto* note = w.findChild<QLabel*>(U("状态"));
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible());
    // Makes the service keep its reply back, so that Play() below stays in its wait long enough to
    // be looked at. The timer's callback lets the reply go again; without that the wait would not
    // end normally.
    service.Hold(true);
    bool looked = false;
    // Looks at the window from inside the wait, once the request has reached the service.
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, &w, [&] {
        // Ticks before the request has arrived do nothing. The flag keeps the checks from running
        // twice, also when a nested event loop fires the timer again while they are under way.
        if (looked || service.ListingRequests().size() != 1) return;
        looked = true;
        look.stop();
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->text(), U("正在向云端取得文件列表……"));
        const QRect area = w.browser_control_->Widget()->geometry();
        // The note lies over the browser and must not reach into the controls around it.
        EXPECT_TRUE(area.contains(note->geometry()));
        EXPECT_EQ(w.LinkText(), kHash);
        // A press from inside the first play's wait. The count on the next line must stay at one,
        // which shows that the second play was dropped and not queued.
        w.play_button_->click();  // the same text again: nothing
        EXPECT_EQ(service.ListingRequests().size(), 1u);
        // Lets the first request finish; Play() below then returns with the result of the first
        // press.
        service.Hold(false);
    });
    look.start();
    Play(kHash);
    // Without this the test would pass even if the callback had never got as far as its checks.
    EXPECT_TRUE(looked);
    EXPECT_EQ(service.ListingRequests().size(), 1u);
    // The override cursor works as a stack in Qt, so a null here means that each one set was taken
    // off again.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(note->isVisible());
    EXPECT_EQ(browser->navigations.back(), PlayAddress(std::string("bt://") + kHash + "/4"));
    EXPECT_EQ(w.file_selector_->count(), 2);
    EXPECT_EQ(w.LinkText(), kHash);
    // Once it is over, Play asks again.
    w.play_button_->click();
    // The same text is refused during the wait alone; afterwards it is an ordinary play with a
    // request of its own.
    EXPECT_EQ(service.ListingRequests().size(), 2u);
}

// A torrent file that cannot be read keeps the link box's message and says, over the browser's
// corner, which file and why; the next play puts that away.
TEST_F(MainWinTest, AnUnreadableTorrentSaysWhichFileAndWhy) {
    MainWin& w = Open();
    const auto* note = w.findChild<QLabel*>(U("状态"));
    ASSERT_NE(note, nullptr);
    const std::string big = dir.Write("大.torrent", "d4:info");
    // 32 shifted left by 20 is 33554432 bytes, or 32 MiB, so this file is one byte over the limit.
    // Resizing grows it with zero bytes and spares the test from writing them. The start looks
    // like a torrent, so the size alone is the reason to refuse it.
    std::filesystem::resize_file(big, (std::uintmax_t{32} << 20) + 1);
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {dir.str() + "/没有.torrent", "找不到这个文件"},
        {dir.Write("假.torrent", "not a torrent"), "不是种子文件，或种子已损坏"},
        {big, "文件太大（超过 32 MiB），不是种子文件"},
        {dir.Write("空.torrent", ""), "文件是空的"},
    };
    // The cases share one window, so each note has to replace the one before it: the path and the
    // reason must both belong to the current file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Drop(w.link_box_, QString::fromStdString(c.path));
        EXPECT_EQ(w.LinkText(), Ansi("   BT文件种子解析失败！"));
        EXPECT_TRUE(note->isVisible());
        EXPECT_TRUE(note->text().contains(QString::fromStdString(c.path)))
            << note->text().toStdString();
        EXPECT_TRUE(note->text().contains(U(c.why))) << note->text().toStdString();
    }
    // A torrent address that gives nothing names the address.
    const Text address = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/a.torrent";
    // The port has no listener, so the download fails. The note must name the address the user
    // knows and not the file the download is stored in.
    Play(address);
    EXPECT_EQ(w.LinkText(), Ansi("   BT文件种子解析失败！"));
    EXPECT_TRUE(note->text().contains(U("种子下载失败"))) << note->text().toStdString();
    EXPECT_TRUE(note->text().contains(QString::fromStdString(address)))
        << note->text().toStdString();
    // A plain link needs neither a torrent nor a listing; starting it is enough to clear the note.
    Play("http://example.invalid/film.mp4");
    EXPECT_FALSE(note->isVisible());
}

TEST_F(MainWinTest, PinAndHandOff) {
    service.SetListing(kHash, Listing(2));
    MainWin& w = Open();
    // Reads the window flag itself, since the caption and the actual state are checked against
    // each other below.
    const auto on_top = [&w] { return w.windowFlags().testFlag(Qt::WindowStaysOnTopHint); };
    w.pin_button_->click();
    EXPECT_EQ(w.pin_button_->text(), U("置顶[开]"));
    EXPECT_TRUE(on_top());
    // A hand-off is the text another start of the program passes on. It goes into the hidden box
    // and is played from there, and the window is brought to the front.
    w.HandOff(kHash);
    EXPECT_TRUE(on_top()) << "a pinned window stays on top";
    EXPECT_EQ(w.hand_off_box_->text(), QString::fromLatin1(kHash));
    // A foreign caption shows that the button goes by the remembered pin state and not by its
    // text: the next click still unpins and restores the right caption.
    w.pin_button_->setText(U("something else"));
    w.pin_button_->click();
    EXPECT_EQ(w.pin_button_->text(), U("置顶[关]"));
    EXPECT_FALSE(on_top());
    w.HandOff(kHash);
    EXPECT_FALSE(on_top()) << "an unpinned window drops back after the hand-off";
    // One request for each of the two hand-offs; the same text is asked for again once the first
    // play is over.
    EXPECT_EQ(service.ListingRequests().size(), 2u);
    EXPECT_EQ(browser->navigations.back(), PlayAddress(std::string("bt://") + kHash + "/4"));

    // Garbage and oversized texts end in the magnet page; nothing breaks.
    w.HandOff(Text(64 * 1024, 'g'));
    // Even an empty text leads to a navigation, to the magnet address with nothing behind its last
    // colon.
    w.HandOff("");
    EXPECT_EQ(browser->navigations.back(), PlayAddress("magnet:?xt=urn:btih:"));
}

TEST_F(MainWinTest, DividerBarSwitchesModeTwice) {
    Set("应用列表", "开");
    MainWin& w = Open();
    // The controls that browser-only mode hides; the browser and the divider bar stay in both
    // modes. hand_off_box_ is left out because it is hidden from the beginning and would fail the
    // second loop.
    const auto mode_controls = std::vector<QWidget*>{
        w.side_menu_list_,     w.file_selector_,  w.keyword_box_,    w.keyword_search_button_,
        w.menu_back_button_,   w.link_box_,       w.play_button_,    w.search_button_,
        w.association_button_, w.monitor_button_, w.account_button_, w.pin_button_,
        w.side_menu_button_};
    w.divider_bar_->click();
    EXPECT_TRUE(w.BrowserOnly());
    for (QWidget* c : mode_controls) EXPECT_TRUE(c->isHidden()) << c->objectName().toStdString();
    EXPECT_TRUE(w.styleSheet().isEmpty()) << "skin taken off";
    // A margin of 5 runs around the browser and the bar. The 15 is the top margin, the bar and the
    // bottom margin: a client area of 1000 by 600 gives a browser of 990 by 585 and a bar at y =
    // 590.
    EXPECT_EQ(w.browser_control_->Widget()->geometry(),
              QRect(5, 5, w.width() - 10, w.height() - 15));
    EXPECT_EQ(w.divider_bar_->geometry(), QRect(5, w.height() - 10, w.width() - 10, 5));

    // Sends a mouse move to the window itself and reads the cursor it chose. In browser-only mode
    // the free margin of 5 pixels acts as the window's frame, so the points 1 pixel from an edge
    // fall into a resize or move zone.
    const auto cursor_at = [&w](int x, int y) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), QPointF(x, y), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &move);
        return w.cursor().shape();
    };
    EXPECT_EQ(cursor_at(1, 1), Qt::SizeFDiagCursor);
    EXPECT_EQ(cursor_at(w.width() - 1, w.height() / 2), Qt::SizeHorCursor);
    EXPECT_EQ(cursor_at(w.width() / 2, 1), Qt::SizeAllCursor);

    w.divider_bar_->click();
    EXPECT_FALSE(w.BrowserOnly());
    for (QWidget* c : mode_controls) EXPECT_FALSE(c->isHidden()) << c->objectName().toStdString();
    EXPECT_FALSE(w.styleSheet().isEmpty()) << "skin back on";
    EXPECT_EQ(w.side_menu_list_->width(), 170);
    // Switching back must restore the side menu's share as well, so the browser is 170 narrower
    // again and not simply as wide as the window.
    EXPECT_EQ(w.browser_control_->Widget()->geometry(),
              QRect(0, 0, w.width() - 170, w.height() - 49));
    // The same point that gave a resize cursor before: the frame zones have no effect in full
    // mode.
    EXPECT_EQ(cursor_at(1, 1), Qt::ArrowCursor);
}

TEST_F(MainWinTest, HintTextsAndDefaultButton) {
    MainWin& w = Open();
    // Sends the focus events directly, so the rules for entering and leaving a box are tested
    // without moving the real focus. The reason is a neutral one; the popup reason is treated
    // differently and has its own test.
    const auto focus = [](QWidget* box, bool in) {
        QFocusEvent event(in ? QEvent::FocusIn : QEvent::FocusOut, Qt::OtherFocusReason);
        QApplication::sendEvent(box, &event);
    };
    QGuiApplication::clipboard()->setText(U("http://example.test/a.mp4"));
    w.link_box_->setText(U("typed earlier"));
    focus(w.link_box_, true);
    // Entering the link box puts the clipboard's text in place of what was there, even a text
    // typed earlier.
    EXPECT_EQ(w.link_box_->text(), U("http://example.test/a.mp4"));
    EXPECT_TRUE(w.play_button_->isDefault());
    // Return in the box presses the default button, which entering the box has just made the play
    // button.
    QTest::keyClick(w.link_box_, Qt::Key_Return);
    EXPECT_EQ(browser->navigations.back(), PlayAddress(UrlEncode("http://example.test/a.mp4")));
    focus(w.link_box_, false);
    EXPECT_FALSE(w.play_button_->isDefault());
    // Leaving keeps a text that is there. The hint comes back only when the box is empty, as the
    // next steps show.
    EXPECT_EQ(w.link_box_->text(), U("http://example.test/a.mp4"));
    QGuiApplication::clipboard()->clear();
    focus(w.link_box_, true);
    // With an empty clipboard, entering clears the box.
    EXPECT_TRUE(w.link_box_->text().isEmpty());
    focus(w.link_box_, false);
    EXPECT_TRUE(w.link_box_->text().startsWith(U("支持普通下载链接")));

    focus(w.keyword_box_, true);
    // Entering the keyword box clears it without looking at the clipboard.
    EXPECT_TRUE(w.keyword_box_->text().isEmpty());
    EXPECT_TRUE(w.keyword_search_button_->isDefault());
    w.keyword_box_->setText(U("演员"));
    focus(w.keyword_box_, false);
    EXPECT_TRUE(w.keyword_search_button_->isDefault())
        << "a keyword keeps the search button default";
    // Entering again clears the typed keyword, so leaving finds an empty box, brings the hint back
    // and takes the default away from the search button.
    focus(w.keyword_box_, true);
    focus(w.keyword_box_, false);
    EXPECT_EQ(w.keyword_box_->text(), U("电影 电视 演员"));
    EXPECT_FALSE(w.keyword_search_button_->isDefault());
}

// Opens the box's own context menu, as a right click does, and chooses one of its entries. The
// popup takes the focus from the box and gives it back, each time with the popup reason.
void ChooseFromContextMenu(QLineEdit* box, const QString& entry) {
    // createStandardContextMenu() leaves the menu to the caller, hence the unique_ptr. popup() is
    // used instead of exec() because exec() would block before the test could press a key.
    const std::unique_ptr<QMenu> menu(box->createStandardContextMenu());
    menu->popup(box->mapToGlobal(QPoint(5, 5)));
    ASSERT_TRUE(testkit::WaitUntil([&menu] { return menu->isVisible(); }, 5s,
                                   [] { QCoreApplication::processEvents(); }));
    ASSERT_EQ(QApplication::activePopupWidget(), menu.get());
    for (QAction* action : menu->actions()) {
        // An entry's text can carry an & for its access key and a shortcut after a tab, so the &
        // is removed and just the beginning compared. The entry names are Qt's English ones.
        if (action->text().remove(u'&').startsWith(entry)) {
            menu->setActiveAction(action);
            QTest::keyClick(menu.get(), Qt::Key_Return);
            EXPECT_FALSE(menu->isVisible());
            return;
        }
    }
    // Reached when no entry matched. It ends this helper but not the calling test.
    FAIL() << "no entry " << entry.toStdString();
}

TEST_F(MainWinTest, ContextMenusLeaveTheFocusRulesAlone) {
    MainWin& w = Open();
    w.activateWindow();
    // This test moves the real focus, which a window has to be active for.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    const auto focus = [](QLineEdit* box) {
        box->setFocus(Qt::MouseFocusReason);
        return testkit::WaitUntil([box] { return box->hasFocus(); }, 5s,
                                  [] { QCoreApplication::processEvents(); });
    };
    QClipboard* clipboard = QGuiApplication::clipboard();

    // Copy keeps a typed link and puts it on the clipboard.
    clipboard->setText(U("http://clip.test/a.mp4"));
    // The clipboard holds a different link from the one typed next. If the menu's closing counted
    // as entering the box, the typed link would be replaced.
    ASSERT_TRUE(focus(w.link_box_));
    w.link_box_->setText(U("http://typed.test/b.mp4"));
    w.link_box_->selectAll();
    ChooseFromContextMenu(w.link_box_, U("Copy"));
    EXPECT_EQ(w.link_box_->text(), U("http://typed.test/b.mp4"));
    EXPECT_EQ(clipboard->text(), U("http://typed.test/b.mp4"));
    EXPECT_TRUE(w.play_button_->isDefault());

    // Paste into the emptied box gives the clipboard text once.
    w.link_box_->clear();
    // Should the returning focus also fill the box from the clipboard, the link would stand there
    // twice or replace the pasted one.
    ChooseFromContextMenu(w.link_box_, U("Paste"));
    EXPECT_EQ(w.link_box_->text(), U("http://typed.test/b.mp4"));

    // Copy in the keyword box keeps the keyword and the search button as default.
    ASSERT_TRUE(focus(w.keyword_box_));
    w.keyword_box_->setText(U("演员"));
    w.keyword_box_->selectAll();
    ChooseFromContextMenu(w.keyword_box_, U("Copy"));
    EXPECT_EQ(w.keyword_box_->text(), U("演员"));
    EXPECT_EQ(clipboard->text(), U("演员"));
    // Opening the menu takes the focus away for a moment; that must not count as leaving the box
    // and move the default button.
    EXPECT_TRUE(w.keyword_search_button_->isDefault());
}

TEST_F(MainWinTest, BrowserFollowsActivation) {
    MainWin& w = Open();
    QWidget* view = w.browser_control_->Widget();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_TRUE(view->isEnabled());
    // A second top-level window without a parent takes the activation away from the main window,
    // which must then disable its browser view.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(view->isEnabled());
}

TEST_F(MainWinTest, CloseSavesThePositionOnlyInTheNormalState) {
    MainWin& w = Open();
    w.move(70, 80);
    w.close();
    EXPECT_EQ(closed, 1);
    // The four values are those of the outer frame, the same form in which start-up applies them.
    EXPECT_EQ(Setting("左边"), "70");
    EXPECT_EQ(Setting("顶边"), "80");
    EXPECT_EQ(Setting("宽度"), "1000");
    EXPECT_EQ(Setting("高度"), "600");

    // Closing only hides the window here, so it can be shown and closed a second time.
    w.show();
    w.move(5, 5);
    w.setWindowState(Qt::WindowMaximized);
    w.close();
    EXPECT_EQ(closed, 2);
    // Neither the 5 from the move nor the maximized geometry may be stored, or the next start
    // would open with a position the user did not leave.
    EXPECT_EQ(Setting("左边"), "70") << "a maximized window leaves the keys as they were";
}

}  // namespace
}  // namespace xl

namespace xl {
namespace {

// Adds access to the side menu by row number. A number refers to whatever the list shows at that
// moment: row 0 is a frame line in the menu but the newest entry once the play records are open.
class MainWinSideMenuTest : public MainWinTest {
  protected:
    // Clicks the side menu's row like a user: scrolled into view, then a left click on it.
    void ClickRow(int row) {
        QTreeWidget* list = win->side_menu_list_;
        QTreeWidgetItem* item = list->topLevelItem(row);
        ASSERT_NE(item, nullptr) << row;
        // The click needs a point inside the viewport, and a row further down has none until it is
        // scrolled into view.
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(item).center());
        EXPECT_TRUE(Settle());
    }
    QString Label(int row) const {
        const QTreeWidgetItem* item = win->side_menu_list_->topLevelItem(row);
        // A missing row gives a text no row has, so a comparison fails with a readable message
        // instead of a crash.
        return item ? item->text(0) : QString("<none>");
    }
};

TEST_F(MainWinSideMenuTest, ButtonShowsAndHidesSavingAtOnce) {
    MainWin& w = Open();
    w.side_menu_button_->click();
    EXPECT_EQ(w.side_menu_button_->text(), U("应用列表[开]"));
    // Read while the window is still open, so the setting cannot have been saved by closing.
    EXPECT_EQ(Setting("应用列表"), Ansi("开"));
    EXPECT_EQ(w.side_menu_list_->width(), 170);
    EXPECT_EQ(w.browser_control_->Widget()->width(), w.width() - 170);
    w.side_menu_button_->click();
    EXPECT_EQ(w.side_menu_button_->text(), U("应用列表[关]"));
    EXPECT_EQ(Setting("应用列表"), Ansi("关"));
    EXPECT_EQ(w.side_menu_list_->width(), 0);
    EXPECT_EQ(w.browser_control_->Widget()->width(), w.width());
}

TEST_F(MainWinSideMenuTest, ClicksOpenPagesRecordsAndComeBack) {
    Set("应用列表", "开");
    MainWin& w = Open();
    const Text search = service.Base() + "/search/";
    // Taken before both clicks. The frame line must add nothing and the page entry one, which
    // makes the expected difference 1.
    const size_t navigations = browser->navigations.size();
    ClickRow(0);  // a frame line
    ClickRow(6);  // E3, 电影看看
    ASSERT_EQ(browser->navigations.size(), navigations + 1);
    EXPECT_EQ(browser->navigations.back(), search + "ymsy.html");

    // Pages that load record themselves; the same programme twice is recorded once.
    browser->navigations.push_back(search + "html/play/1.html");
    // The entry pushed above stands for the page the browser has moved to, and FinishLoad()
    // reports its title. The part before the comma becomes the record's label, and the address is
    // the one replayed below.
    browser->FinishLoad(Ansi("测试影片,蜂鸟电视"));
    browser->FinishLoad(Ansi("测试影片,蜂鸟电视"));
    ClickRow(4);  // E2, the play records
    // One new record in front of the default record's rows. Recording the second load as well
    // would make the list longer.
    ASSERT_EQ(w.side_menu_list_->topLevelItemCount(), 3);
    EXPECT_EQ(Label(0), U("测试影片"));
    EXPECT_EQ(Label(1), U("──────────"));
    ClickRow(0);
    EXPECT_EQ(browser->navigations.back(), search + "html/play/1.html");
    w.menu_back_button_->click();
    EXPECT_EQ(w.side_menu_list_->topLevelItemCount(), 143);
}

// Ink of one row of a picture of the list: the first and last column darker than the white
// background, or -1 when the row is blank.
struct Ink {
    int left = -1;
    int right = -1;
};
// Scans the columns from left to right and stops within a column at its first dark pixel. The
// first such column sets left, the latest one sets right, so ink in columns 12 and 30 gives 12 and
// 30. A gray value above 160 counts as background, which leaves out faint edges of smoothed text.
// The row must lie inside the image.
Ink InkOf(const QImage& image, const QRect& row) {
    Ink ink;
    for (int x = row.left(); x <= row.right(); ++x) {
        for (int y = row.top(); y <= row.bottom(); ++y) {
            if (qGray(image.pixel(x, y)) > 160) continue;
            if (ink.left < 0) ink.left = x;
            ink.right = x;
            break;
        }
    }
    return ink;
}

// A picture of the side menu on screen: the frames of the default menu line up, every row a
// box of 22 Latin cells (a frame character and a Chinese character two cells each), and
// nothing but the label column shows.
TEST_F(MainWinSideMenuTest, FramesLineUpInTheLabelColumnAlone) {
    Set("应用列表", "开");
    MainWin& w = Open();
    QTreeWidget* list = w.side_menu_list_;
    ASSERT_EQ(list->topLevelItemCount(), 143);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    const QFontMetrics metrics(list->font());
    const int cell = metrics.horizontalAdvance(QLatin1Char('0'));
    // The frames can only line up when the font makes wide characters exactly two Latin cells
    // wide, so the font is checked before the picture; a failure here explains the ones further
    // down.
    EXPECT_EQ(metrics.horizontalAdvance(U("┃")), 2 * cell) << list->font().family().toStdString();
    EXPECT_EQ(metrics.horizontalAdvance(U("播")), 2 * cell);
    // A window that has not been drawn yet would give an empty picture.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    QWidget* view = list->viewport();
    // grabWindow() takes its offset relative to the window, so the viewport's corner is mapped
    // into it. In the resulting image the viewport starts at 0, 0 and the item rectangles can be
    // used as they are.
    const QPoint origin = view->mapTo(&w, QPoint(0, 0));
    const QImage shot =
        w.screen()
            ->grabWindow(w.winId(), origin.x(), origin.y(), view->width(), view->height())
            .toImage();
    ASSERT_FALSE(shot.isNull());
    // Rows 0 to 7 are O E1 C O E2 H E3 H: corners, bars and both kinds of divider.
    std::vector<Ink> rows;
    for (int r = 0; r < 8; ++r) {
        const QRect rect = list->visualItemRect(list->topLevelItem(r));
        // A row below the visible part would make InkOf() read outside the picture.
        ASSERT_LE(rect.bottom(), view->height()) << r;
        // One pixel is cut off at the top and the bottom, so that a bar touching the neighbouring
        // row does not count for this one.
        rows.push_back(InkOf(shot, rect.adjusted(0, 1, 0, -1)));
        EXPECT_GE(rows.back().left, 0) << "row " << r << " shows nothing";
    }
    for (int r = 1; r < 8; ++r) {
        // Compared with row 0 and not with fixed numbers, because the position depends on the
        // font. One pixel is allowed for rounding.
        EXPECT_NEAR(rows[r].left, rows[0].left, 1) << "row " << r;
        EXPECT_NEAR(rows[r].right, rows[0].right, 1) << "row " << r;
    }
    // From the middle of the first cell pair to the middle of the last: 20 cells.
    EXPECT_NEAR(rows[0].right - rows[0].left, 20 * cell, 2);
    // Right of the label column the list is blank: no field of a hidden column shows.
    const int column_end = list->columnWidth(0);
    for (int r = 0; r < 8; ++r) {
        const QRect rect = list->visualItemRect(list->topLevelItem(r));
        // The strip from the end of the label column to the viewport's right edge. A field drawn
        // from one of the hidden columns would leave ink here.
        const QRect beyond(column_end, rect.top(), view->width() - column_end, rect.height());
        EXPECT_EQ(InkOf(shot, beyond).left, -1) << "row " << r;
    }
}

// Only plays of the play page go into the records: not a page of the site that still carries
// the last play page's title, nor the site's own pages sent to the play page as links.
TEST_F(MainWinSideMenuTest, OnlyPlaysAreRecorded) {
    Open();
    // The title the play page puts in front of the name. The record made below holds the name
    // alone.
    const Text title = Ansi("我正在使用播放特权观看：");
    browser->navigations.push_back(service.Base() + "/swarm.html");
    browser->FinishLoad(title + "film.webm");
    // This one is on the play page, but its payload is a page of the service itself and so no
    // film.
    browser->navigations.push_back(PlayAddress(service.Base() + "/swarm.html"));
    browser->FinishLoad(title + "swarm.html");
    // Checked after both loads: the file still equals the default text byte for byte.
    EXPECT_EQ(dir.Read("bfjl"), DefaultPlayRecordText());
    browser->navigations.push_back(PlayAddress(std::string("bt://") + kHash + "/4"));
    browser->FinishLoad(title + "film.webm");
    // The new record goes in front of the old text, without the title's prefix and with the full
    // play address.
    EXPECT_EQ(dir.Read("bfjl"),
              PlayRecordLines("film.webm", browser->navigations.back()) + DefaultPlayRecordText());
}

// The keyword box still shows its hint, which is not taken as a keyword: the button asks for one
// and leaves the menu in place.
TEST_F(MainWinSideMenuTest, KeywordHintAsksInAPlainBox) {
    MainWin& w = Open();
    qt::SeenBox seen;
    qt::AnswerNextBox(QMessageBox::Ok, [&seen](const qt::SeenBox& box) { seen = box; });
    w.keyword_search_button_->click();
    EXPECT_EQ(seen.caption, U("温馨提示"));
    EXPECT_EQ(seen.label_text, U("请输入您要搜索的 电影名称，电影演员，电视频道名称！"));
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);
    EXPECT_EQ(w.side_menu_list_->topLevelItemCount(), 143);
}

}  // namespace
}  // namespace xl

namespace xl {
namespace {

// Drives the clipboard monitor by calling its tick directly, so that no test waits for the 1500
// millisecond timer, which is off in the default settings.
class MainWinMonitorTest : public MainWinTest {
  protected:
    void SetClipboard(const Text& text) {
        QApplication::clipboard()->setText(qt::ToQString(text));
        EXPECT_TRUE(Settle());
    }
    // One tick; gives whether it prompted, and answers the prompt with the given button.
    bool Tick(bool play) {
        bool prompted = false;
        // The prompt is modal and would block the tick, so the hook presses one of its buttons. It
        // refers to locals of this call, which is why every tick installs a hook of its own before
        // it runs.
        win->SetPromptHook([&](PromptWin& prompt) {
            prompted = true;
            (play ? prompt.play_button_ : prompt.cancel_button_)->click();
        });
        win->OnMonitorTick();
        return prompted;
    }
};

TEST_F(MainWinMonitorTest, ButtonSwitchesSavesAndSays) {
    MainWin& w = Open();
    EXPECT_FALSE(w.monitor_timer_->isActive());
    std::vector<qt::SeenBox> boxes;
    // Each of the two clicks ends in a box, so two answers are queued before the first click.
    for (int i = 0; i < 2; ++i)
        qt::AnswerNextBox(QMessageBox::Ok,
                          [&boxes](const qt::SeenBox& box) { boxes.push_back(box); });
    w.monitor_button_->click();
    EXPECT_TRUE(w.monitor_timer_->isActive());
    EXPECT_EQ(w.monitor_timer_->interval(), 1500);
    EXPECT_EQ(Setting("监控"), Ansi("开"));
    EXPECT_EQ(w.monitor_button_->text(), U("监控连接[开]"));
    w.monitor_button_->click();
    EXPECT_FALSE(w.monitor_timer_->isActive());
    // Saved with the click, so a start after a crash finds the last choice.
    EXPECT_EQ(Setting("监控"), Ansi("关"));
    EXPECT_EQ(w.monitor_button_->text(), U("监控连接[关]"));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, U("开启视频连接监控成功！"));
    EXPECT_EQ(boxes[0].label_text, U("开启视频连接监控成功！复制视频连接后即可自动检测播放！"));
    EXPECT_EQ(boxes[1].caption, U("关闭视频连接监控成功！"));
    EXPECT_EQ(boxes[1].label_text, U("关闭视频连接监控成功！"));
    for (const auto& box : boxes) {
        EXPECT_EQ(box.icon, QMessageBox::NoIcon);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
    }
}

TEST_F(MainWinMonitorTest, AHandEditedValueStartsItAndTheFirstClickStopsIt) {
    // Neither 开 nor 关: anything but 关 counts as on, and the click then has to go by the running
    // monitor and not by the stored word.
    Set("监控", "maybe");
    MainWin& w = Open();
    EXPECT_TRUE(w.monitor_timer_->isActive());
    qt::AnswerNextBox(QMessageBox::Ok, [](const qt::SeenBox&) {});
    w.monitor_button_->click();
    EXPECT_FALSE(w.monitor_timer_->isActive());
    EXPECT_EQ(Setting("监控"), Ansi("关"));
}

TEST_F(MainWinMonitorTest, TheTickOffersMarkedNewTextsOnce) {
    MainWin& w = Open();
    struct Case {
        const char* clipboard;
        bool prompts;
    };
    // The markers are found anywhere in the text and in any case, so even "see myFTPsite" prompts.
    // A plain http address carries no marker and is left alone.
    const std::vector<Case> cases = {
        {"ed2k://|file|a.avi|1|0123456789ABCDEF0123456789ABCDEF|/", true},
        {"ED2K://|file|b.avi|1|0123456789ABCDEF0123456789ABCDEF|/", true},
        {"ftp://a/b.mkv", true},
        {"see myFTPsite", true},
        {"Thunder://QUFodHRwOi8vYS9iWlo=", true},
        {"ThUnDeR in the text", true},
        {"C:/down/A.TORRENT", true},
        {"MAGNET:?XT=URN:BTIH:0123456789abcdef0123456789abcdef01234567", true},
        {"http://example.com/a.mp4", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SetClipboard(Ansi(c.clipboard));
        EXPECT_EQ(Tick(false), c.prompts) << c.clipboard;
        if (c.prompts) {
            // The text is in the link box even after Cancel; this is what keeps the next tick from
            // offering it again.
            EXPECT_EQ(w.link_box_->text(), U(c.clipboard)) << c.clipboard;
        }
        // The same text again after Cancel: the link box holds it now.
        EXPECT_FALSE(Tick(false)) << c.clipboard;
    }
    // Play plays the link box and empties the clipboard; copying the link again offers nothing.
    const Text link = "ftp://a/played.mkv";
    SetClipboard(link);
    const size_t navigations = browser->navigations.size();
    EXPECT_TRUE(Tick(true));
    // Greater than, and not a fixed number: what matters is that pressing play led to a
    // navigation.
    EXPECT_GT(browser->navigations.size(), navigations);
    EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
    SetClipboard(link);
    // The clipboard was emptied in between, so what stops the prompt here is the link box, which
    // still holds the played link.
    EXPECT_FALSE(Tick(false));
    // A text past the bound is no link to offer, marker or not.
    SetClipboard(Text("magnet:?xt=urn:btih:").append(100000, 'a'));
    EXPECT_FALSE(Tick(false));
}

TEST_F(MainWinMonitorTest, PromptWinAsCreatedAndThePinRule) {
    MainWin& w = Open();
    // The unpinned round comes first and the second one pins the window. Each round uses a new
    // text, since the first is in the link box by then and would not prompt again.
    for (const bool pinned : {false, true}) {
        if (pinned) w.pin_button_->click();
        SetClipboard(pinned ? "ed2k://second" : "ed2k://first");
        bool seen = false;
        w.SetPromptHook([&](PromptWin& p) {
            seen = true;
            // Checked while the prompt is open: the main window is raised above others for that
            // time even when it is not pinned.
            EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            EXPECT_EQ(p.windowTitle(), U("监测到可播放地址！"));
            // The size includes the frame, so the title bar is part of the 165.
            EXPECT_EQ(p.frameGeometry().size(), QSize(269, 165));
            EXPECT_EQ(p.frameGeometry().center(), p.screen()->availableGeometry().center());
            const Qt::WindowFlags f = p.windowFlags();
            EXPECT_TRUE(f.testFlag(Qt::WindowStaysOnTopHint));
            EXPECT_TRUE(f.testFlag(Qt::WindowCloseButtonHint));
            EXPECT_FALSE(f.testFlag(Qt::WindowMinimizeButtonHint));
            EXPECT_FALSE(f.testFlag(Qt::WindowMaximizeButtonHint));
            EXPECT_EQ(p.parentWidget(), nullptr) << "a window of its own, in the task bar";
            EXPECT_TRUE(p.isModal());
            EXPECT_EQ(p.cancel_button_->geometry(), QRect(143, 70, 104, 48));
            EXPECT_EQ(p.play_button_->geometry(), QRect(16, 72, 104, 48));
            EXPECT_EQ(p.prompt_label_->geometry(), QRect(14, 8, 248, 64));
            EXPECT_EQ(p.cancel_button_->text(), U("取消"));
            EXPECT_EQ(p.play_button_->text(), U("播放"));
            EXPECT_EQ(p.prompt_label_->text(), U("监测到可播放地址，是否立即播放？"));
            EXPECT_EQ(p.prompt_label_->font().pixelSize(), 14);
            EXPECT_TRUE(p.play_button_->isDefault());
            // Also what lets the tick return: the prompt runs inside it until something closes the
            // window.
            QTest::keyClick(&p, Qt::Key_Escape);  // Esc closes
        });
        w.OnMonitorTick();
        // The expectations above sit in the hook, so a tick that did not prompt would pass
        // unnoticed without this.
        EXPECT_TRUE(seen);
        // Afterwards the window follows the pin again: it drops back when unpinned and stays on
        // top when pinned.
        EXPECT_EQ(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint), pinned);
    }
}

}  // namespace
}  // namespace xl

namespace xl {
namespace {

// The association button against temporary XDG folders of the test's own.
class MainWinAssociationTest : public MainWinTest {
  protected:
    // Points both XDG folders into a temporary one before any window exists, so that associating
    // does not touch the desktop settings of whoever runs the tests. The two folders are only
    // named here, not created.
    MainWinAssociationTest() {
        data_home = (xdg.path() / "data").string();
        config_home = (xdg.path() / "config").string();
        SetXdg(data_home, config_home);
    }
    // The variables belong to the whole process; left set, they would send later tests to a folder
    // that has been deleted.
    ~MainWinAssociationTest() override {
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }
    static void SetXdg(const std::string& data, const std::string& config) {
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    }
    // Queues the answer before the click, because the box runs inside it, and returns what the box
    // showed. If none came up the texts are empty and the caller's comparison fails.
    qt::SeenBox Click() {
        qt::SeenBox seen;
        qt::AnswerNextBox(QMessageBox::Ok, [&seen](const qt::SeenBox& box) { seen = box; });
        win->association_button_->click();
        return seen;
    }
    bool EntryInstalled() const {
        return std::filesystem::exists(std::filesystem::path(data_home) / "applications" /
                                       "xinglan-vod.desktop");
    }

    testkit::TempDir xdg;
    std::string data_home;
    std::string config_home;
};

TEST_F(MainWinAssociationTest, ClicksAssociateAndRemoveWithTheirBoxes) {
    MainWin& w = Open();
    EXPECT_EQ(Setting("关联"), Ansi("关"));
    // The second round shows that removing leaves nothing behind that hinders associating again.
    for (int round = 0; round < 2; ++round) {
        qt::SeenBox box = Click();
        EXPECT_EQ(box.caption, U("关联BT种子文件成功！"));
        EXPECT_EQ(box.label_text, U("关联BT种子文件成功！双击种子文件即可播放！"));
        EXPECT_EQ(Setting("关联"), Ansi("开"));
        EXPECT_EQ(w.association_button_->text(), U("关联种子[开]"));
        EXPECT_TRUE(EntryInstalled());
        box = Click();
        EXPECT_EQ(box.caption, U("删除关联BT种子文件成功！"));
        EXPECT_EQ(box.label_text, U("删除关联BT种子文件成功！"));
        EXPECT_EQ(Setting("关联"), Ansi("关"));
        EXPECT_EQ(w.association_button_->text(), U("关联种子[关]"));
        EXPECT_FALSE(EntryInstalled());
    }
}

TEST_F(MainWinAssociationTest, AFailureIsSaidAndChangesNothing) {
    MainWin& w = Open();
    // Unwritable even for root.
    SetXdg(data_home, "/proc/self/xinglan-test");
    const qt::SeenBox box = Click();
    EXPECT_EQ(box.caption, U("关联BT种子文件失败！"));
    // Just the beginning is compared, since the reason follows on the next line and comes from the
    // system.
    EXPECT_TRUE(box.label_text.startsWith(U("关联BT种子文件失败！\n")))
        << box.label_text.toStdString();
    EXPECT_EQ(Setting("关联"), Ansi("关"));
    EXPECT_EQ(w.association_button_->text(), U("关联种子[关]"));
    EXPECT_FALSE(EntryInstalled());
}

}  // namespace
}  // namespace xl

namespace xl {
namespace {

// The automatic login of start-up against a raw login service that answers as a test says.
class MainWinAutoLoginTest : public MainWinTest {
  protected:
    // The server answers the check request and the login request each with a cookie; the login's
    // one is taken from answer, where blogresult=0 is a success and 2 a wrong password. While hold
    // is set a check waits in steps of 10 milliseconds, at most 20 seconds, so a failed test
    // cannot hang the server for good.
    MainWinAutoLoginTest()
        : login([this](const std::string& request) -> std::optional<std::string> {
              // A held check answer keeps the start-up login running, bounded.
              for (int i = 0; i < 2000 && hold && request.starts_with("GET /check?"); ++i)
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              const std::string cookie =
                  request.starts_with("GET /check?") ? "check_result=0:ab1z" : answer;
              return testkit::RawHttpServer::Answer("", "200 OK",
                                                    "Set-Cookie: " + cookie + "; path=/\r\n");
          }) {
        login_base = login.base();
    }
    // hold and answer stand before login because the server's handler reads both: they have to
    // exist before it starts and outlast it. hold is atomic as it changes during a request; answer
    // is a plain text, so a test sets it while no login is running.
    std::atomic<bool> hold{false};
    std::string answer = "blogresult=0";
    testkit::RawHttpServer login;
};

TEST_F(MainWinAutoLoginTest, OnAtStartUpLogsInOnAWorkerAndRecordsIt) {
    Set("自动登录", "开");
    Set("帐号", "alice");
    Set("密码", "0123456789abcdef0123456789abcdef");
    Open();
    ASSERT_TRUE(
        testkit::WaitUntil([this] { return state.LoginState.Get() == LoginState::kLoggedIn; },
                           std::chrono::seconds(20),
                           [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }));
    // Two requests make one login: the check first, then the login itself.
    ASSERT_EQ(login.requests().size(), 2u);
    EXPECT_TRUE(login.requests()[0].starts_with("GET /check?u=alice&cachetime=1312036157753 "));
    EXPECT_EQ(Setting("帐号"), "alice");
}

TEST_F(MainWinAutoLoginTest, OffSendsNothingAndAFailureIsABoxOnTheWindowThread) {
    Open();
    // The switch is missing from the settings here, which counts as off.
    EXPECT_TRUE(login.requests().empty());
    win.reset();
    answer = "blogresult=2";
    Set("自动登录", "开");  // no account: the login goes out with an empty one
    qt::SeenBox seen;
    // Queued before Open(), because the login runs on a worker and its failure box can come up at
    // any time after that.
    qt::AnswerNextBox(QMessageBox::Ok, [&seen](const qt::SeenBox& box) { seen = box; });
    Open();
    ASSERT_TRUE(
        testkit::WaitUntil([&seen] { return !seen.caption.isEmpty(); }, std::chrono::seconds(20),
                           [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }));
    EXPECT_EQ(seen.caption, U("密码错误"));
    EXPECT_EQ(seen.label_text, U("密码错误！请核对后重新登录！"));
    EXPECT_TRUE(login.requests()[0].starts_with("GET /check?u=&cachetime="));
    // A refused login leaves the state as it was before, without a half finished value.
    EXPECT_EQ(state.LoginState.Get(), LoginState::kNone);
}

// 按钮3 opens the movie search window on first use and shows the same one again after a close.
TEST_F(MainWinTest, SearchButtonOpensOneSearchWindow) {
    Open();
    // The window is not created before it is first asked for.
    EXPECT_EQ(win->SearchWindow(), nullptr);
    win->search_button_->click();
    SearchWin* search = win->SearchWindow();
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(search->isVisible());
    EXPECT_EQ(search->windowTitle(), U("电影搜索利器"));
    search->close();
    EXPECT_TRUE(search->isHidden());
    win->search_button_->click();
    // The same pointer as before: closing hides the window, so its lists and entries survive.
    EXPECT_EQ(win->SearchWindow(), search);
    EXPECT_TRUE(search->isVisible());
}

// Waits, letting window events run, until ready holds.
bool EventsUntil(const std::function<bool()>& ready) {
    return testkit::WaitUntil(ready, std::chrono::seconds(10),
                              [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

// What the search window and the account window start in MainWin happens in front: MainWin
// comes back from the task bar and is the active window; the pin stays as it was.
TEST_F(MainWinTest, OtherWindowsBringMainWinToTheFront) {
    Open();
    win->search_button_->click();
    SearchWin* search = win->SearchWindow();
    ASSERT_NE(search, nullptr);
    // Brings about the opposite of what is tested: the main window minimized and the other one
    // active. The result is asserted by the callers, since the later checks would prove nothing if
    // the main window had been in front all along.
    const auto behind = [this](QWidget* other) {
        win->showMinimized();
        other->activateWindow();
        return EventsUntil([other] { return QApplication::activeWindow() == other; });
    };
    // A double-clicked episode plays in MainWin.
    const Text caption = "1", link = "http://example.invalid/1.mp4";
    search->episode_list_->addTopLevelItem(MakeRow({&caption, &link}));
    ASSERT_TRUE(behind(search));
    QTreeWidget* episodes = search->episode_list_;
    const QPoint at = episodes->visualItemRect(episodes->topLevelItem(0)).center();
    // The event order of a real double click: a full first click on the row, then the double
    // click.
    QTest::mousePress(episodes->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(episodes->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(episodes->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(browser->navigations.back(), PlayAddress(UrlEncode(link)));
    EXPECT_FALSE(win->isMinimized());
    // The window system grants activation with a delay, so it is waited for, while the navigation
    // above is there at once.
    EXPECT_TRUE(EventsUntil([this] { return QApplication::activeWindow() == win.get(); }));
    EXPECT_FALSE(win->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << "unpinned";
    // On a real display it is the window on top where the two overlap.
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        const QPoint overlap = win->geometry().intersected(search->geometry()).center();
        EXPECT_TRUE(EventsUntil([&] { return QApplication::topLevelAt(overlap) == win.get(); }));
    }

    // 立即注册 opens the registration page in MainWin.
    win->account_button_->click();
    AccountWin* account = win->AccountWindow();
    ASSERT_NE(account, nullptr);
    ASSERT_TRUE(behind(account));
    account->register_button_->click();
    EXPECT_EQ(browser->navigations.back(), account_base + "/register.html?referfrom=I_03");
    EXPECT_FALSE(win->isMinimized());
    EXPECT_TRUE(EventsUntil([this] { return QApplication::activeWindow() == win.get(); }));
}

// The share box is modal: minimising the account window under it would take the box away
// while every window still ignores clicks. The window comes back with its box.
TEST_F(MainWinTest, AModalBoxKeepsItsWindowOnScreen) {
    Open();
    win->account_button_->click();
    AccountWin* account = win->AccountWindow();
    ASSERT_NE(account, nullptr);
    bool minimised = false, back = false, box_shown = false;
    // The click further down does not return while the box is open, so these steps are queued
    // first and run inside the box's own event loop.
    QTimer::singleShot(0, account, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        account->showMinimized();
        minimised = account->isMinimized();
        // The state is waited for, as the window comes back through events and not within
        // showMinimized().
        back = EventsUntil([&] { return !account->isMinimized(); });
        box_shown = box->isVisible();
        // Ends the box's loop and lets the click return. The results are kept in variables and
        // checked after that.
        box->close();
    });
    account->share_button_->click();  // 分享列表: its box runs until closed above
    EXPECT_TRUE(minimised);
    EXPECT_TRUE(back);
    EXPECT_TRUE(box_shown);
    // Without a box the window minimises as asked.
    account->showMinimized();
    QCoreApplication::processEvents();
    EXPECT_TRUE(account->isMinimized());
}

// 按钮5 opens the account window once and shows it again; a start-up login that ends while it
// is open shows the bar over its login row and leaves its list empty.
TEST_F(MainWinAutoLoginTest, AccountWindowOpenedWhileTheStartUpLoginRuns) {
    // Keeps the start-up login waiting at its first request, so that the account window can be
    // opened before the login ends.
    hold = true;
    Set("自动登录", "开");
    Set("帐号", "alice");
    Set("密码", "0123456789abcdef0123456789abcdef");
    Open();
    win->account_button_->click();
    AccountWin* account = win->AccountWindow();
    ASSERT_NE(account, nullptr);
    EXPECT_TRUE(account->isVisible());
    EXPECT_EQ(account->account_box_->text(), "alice");
    // The button belongs to the bar of a logged-in user. That it is hidden now makes its later
    // appearance a sign that the open window noticed the login.
    EXPECT_TRUE(account->more_button_->isHidden());

    hold = false;
    ASSERT_TRUE(testkit::WaitUntil(
        [&] { return !account->more_button_->isHidden(); }, std::chrono::seconds(20),
        [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }));
    EXPECT_EQ(state.LoginState.Get(), LoginState::kLoggedIn);
    // The automatic login does not fetch the history; the list stays empty until the user asks for
    // more.
    EXPECT_EQ(account->history_list_->topLevelItemCount(), 0);
    account->more_button_->click();
    // One press moves the offset on by a page of 100.
    EXPECT_EQ(state.HistoryOffset.Get(), 100);

    account->close();
    EXPECT_TRUE(account->isHidden());
    win->account_button_->click();
    EXPECT_EQ(win->AccountWindow(), account);
    EXPECT_TRUE(account->isVisible());
}

// Keys, fullscreen and the window's own fullscreen, through the real window with its focus in a
// child control, as the user has it.
class MainWinKeysTest : public MainWinTest {
  protected:
    // Key shortcuts reach an active window only, so this waits for the activation that Open()
    // alone does not ask for.
    MainWin& OpenActive() {
        MainWin& w = Open();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        return w;
    }
    static bool Until(const std::function<bool()>& done) {
        return testkit::WaitUntil(done, 10s, [] { QCoreApplication::processEvents(); });
    }
    // Which direct children show, by name.
    std::vector<QString> Shown() const {
        std::vector<QString> names;
        for (const QWidget* c : win->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!c->isWindow() && !c->isHidden()) names.push_back(c->objectName());
        }
        return names;
    }
};

TEST_F(MainWinKeysTest, HistoryLinkBoxAndQuit) {
    MainWin& w = OpenActive();
    QWidget* view = w.browser_control_->Widget();
    // The keys go to the browser view and to the keyword box in turn: the shortcuts belong to the
    // window and work from whichever child has the focus.
    QTest::keyClick(view, Qt::Key_Left, Qt::AltModifier);
    QTest::keyClick(view, Qt::Key_Left, Qt::AltModifier);
    QTest::keyClick(w.keyword_box_, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(browser->backs, 2);
    EXPECT_EQ(browser->forwards, 1);

    // The box takes the clipboard as it gains the focus; all of it is selected, ready to replace.
    QGuiApplication::clipboard()->setText(U("magnet:?xt=urn:btih:abc"));
    QTest::keyClick(view, Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(Until([&] { return w.link_box_->hasFocus(); }));
    EXPECT_EQ(w.link_box_->text(), U("magnet:?xt=urn:btih:abc"));
    EXPECT_EQ(w.link_box_->selectedText(), w.link_box_->text());
    // Once more while the box has the focus and the caret was moved.
    w.link_box_->setCursorPosition(3);
    // The box has the focus already, so no focus event helps here; the shortcut itself has to
    // select the text again.
    QTest::keyClick(w.link_box_, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(w.link_box_->selectedText(), U("magnet:?xt=urn:btih:abc"));

    // Quitting goes through the normal close, as the counted close action shows.
    QTest::keyClick(w.link_box_, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(MainWinKeysTest, PageFullScreenShowsTheBrowserAloneUntilLeft) {
    MainWin& w = OpenActive();
    QWidget* view = w.browser_control_->Widget();
    const QRect window_before = w.geometry();
    const QRect view_before = view->geometry();
    const std::vector<QString> shown_before = Shown();
    // Guards the later comparisons: a list that was nearly empty from the start would make them
    // worthless.
    ASSERT_GT(shown_before.size(), 5u);
    // The page leaves by itself (its exit call) or on Esc, which asks the page to leave.
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"page", [this] { browser->RequestFullScreen(false); }},
        {"Esc", [view] { QTest::keyClick(view, Qt::Key_Escape); }},
    };
    for (const auto& [way, leave] : ways) {
        SCOPED_TRACE(way);
        // Stands for the page asking for fullscreen, as a player's button does.
        browser->RequestFullScreen(true);
        EXPECT_TRUE(w.isFullScreen());
        // The new size arrives with a later event. Comparing with the old size as well keeps the
        // wait from ending before the window has grown.
        ASSERT_TRUE(Until(
            [&] { return view->geometry() == w.rect() && w.size() != window_before.size(); }));
        EXPECT_EQ(Shown(), std::vector<QString>{U("超文本浏览框1")});
        leave();
        EXPECT_FALSE(w.isFullScreen());
        // The window must return to its exact former place, and the controls to the same set as
        // before.
        ASSERT_TRUE(Until([&] { return w.geometry() == window_before; }));
        EXPECT_EQ(view->geometry(), view_before);
        EXPECT_EQ(Shown(), shown_before);
    }
    // One request from two rounds: Esc asks the page to leave, while a page that leaves by itself
    // needs no asking.
    EXPECT_EQ(browser->exit_requests, 1);
    // Esc is the page's own key outside fullscreen.
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(browser->exit_requests, 1);
}

TEST_F(MainWinKeysTest, F11TogglesTheWindowsOwnFullScreen) {
    MainWin& w = OpenActive();
    const std::vector<QString> shown_before = Shown();
    const QRect normal = w.geometry();
    QTest::keyClick(w.link_box_, Qt::Key_F11);
    EXPECT_TRUE(w.isFullScreen());
    // Unlike the page's fullscreen, which leaves the browser alone on the screen.
    EXPECT_EQ(Shown(), shown_before) << "the controls stay";
    QTest::keyClick(w.link_box_, Qt::Key_F11);
    EXPECT_FALSE(w.isFullScreen());
    EXPECT_TRUE(Until([&] { return w.geometry() == normal; }));
    // A maximized window comes back maximized.
    w.showMaximized();
    QTest::keyClick(w.link_box_, Qt::Key_F11);
    EXPECT_TRUE(w.isFullScreen());
    QTest::keyClick(w.link_box_, Qt::Key_F11);
    // The state before fullscreen has to be remembered; going back to the normal state would lose
    // the maximized one.
    EXPECT_TRUE(w.isMaximized());
    EXPECT_FALSE(w.isFullScreen());
}

}  // namespace
}  // namespace xl
