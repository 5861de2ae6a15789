// Watching on the play page, end to end: the real Qt web engine against the real xinglan-cloud
// over a small library made with ffmpeg. Going on where the viewer stopped (in the page's own
// storage, and in the account's records from another browser), the last 5% starting over, the
// next episode in natural order, the keys, the stream's address copied, and another player
// handed the right address.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "cloud/accounts/account_store.h"
#include "cloud/store/sqlite_database.h"
#include "media_cloud.h"
#include "media_page.h"
#include "testkit/temp_dir.h"
#include "ui/main/player_link_handler.h"
#include "ui/qt_app.h"

namespace xl {
namespace {

using namespace e2e;
namespace fs = std::filesystem;

// For waits that include loading a page and starting its video; steps on a page that already plays
// use shorter limits of their own.
constexpr auto kStartLimit = 40s;
// The length sets the numbers in the tests: 5% of 40 s is 2 s, so the part that starts over begins
// at 38 s. Stops at 15 and 20 lie before it, 38.5 after it.
constexpr const char* kFilm = "长片.mp4";  // 40 s
// Plain text order would put 第10集 before 第2集, since "1" sorts before "2"; only a comparison by
// number gives 1, 2, 10.
constexpr const char* kSeries = "剧集";    // 第1集, 第2集 and 第10集, 2 s each

// Makes a test picture with a tone. At 25 frames a second, -g 25 gives at least one key frame per
// second, so seeks have a near point to start from. The path stands in single quotes in a shell
// command and so must not contain one. The output is thrown away; only the exit status tells of a
// failure.
bool Ffmpeg(const fs::path& out, int seconds) {
    const std::string d = std::to_string(seconds);
    const std::string command =
        "ffmpeg -hide_banner -nostdin -y -f lavfi -i testsrc2=duration=" + d +
        ":size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + d +
        " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -c:a aac -movflags +faststart '" +
        out.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Creating the series folder also creates the root, which has to exist before the film is written.
// After one failure, ok stays false and the remaining ffmpeg runs are skipped.
bool MakeLibrary(const fs::path& root) {
    fs::create_directories(root / kSeries);
    bool ok = Ffmpeg(root / kFilm, 40);
    for (const char* episode : {"第1集.mp4", "第2集.mp4", "第10集.mp4"})
        ok = ok && Ffmpeg(root / kSeries / episode, 2);
    return ok;
}

// Reads the page's state objects as JSON.
const char* const kResume = "JSON.stringify(window.xlResume || {})";
// This has to stay a single expression without a closing semicolon, because the key test puts it
// inside JSON.parse(...). The full field is the id of the element shown full screen, or empty when
// there is none.
const char* const kNow = R"(JSON.stringify((function () {
  var v = document.getElementById('player');
  return {time: v.currentTime, paused: v.paused, volume: v.volume, muted: v.muted,
          full: document.fullscreenElement ? document.fullscreenElement.id : '',
          help: !document.getElementById('keys-help').hidden,
          name: document.getElementById('name').textContent};
})()))";

// One library and one running service are shared by the whole suite, as making the videos is slow.
// Each test opens its own MediaPage; what the service keeps on disk, such as accounts, lasts from
// test to test.
class WatchEndToEnd : public ::testing::Test {
  protected:
    // The library is made before the service that reads it starts. A failure is only remembered
    // here, in made_ or in an empty web_, and SetUp turns it into a failure of each test.
    static void SetUpTestSuite() {
        RegisterPlayerLinkScheme();  // before the first engine object, as the program does
        testing::App();
        dir_ = new testkit::TempDir;
        made_ = MakeLibrary(dir_->path() / "library");
        if (!made_) return;
        cloud_ = new MediaCloud(dir_->str() + "/library", dir_->str() + "/data");
        web_ = cloud_->WebBase();
    }
    // The service goes first, because its library and data lie in the folder that dir_ owns. If
    // the library could not be made, cloud_ is still null and deleting it does nothing.
    static void TearDownTestSuite() {
        delete cloud_;
        delete dir_;
    }
    // A fatal failure in SetUp keeps the test body from running, so no test reaches a null cloud_.
    void SetUp() override {
        ASSERT_TRUE(made_) << "ffmpeg could not make the library";
        ASSERT_FALSE(web_.empty()) << "xinglan-cloud did not start";
    }

    static QUrl PlayPage(const std::string& item, int index = 0) {
        const std::string link = "bt://" + cloud_->ItemHash(item) + "/" + std::to_string(index);
        return QUrl(QString::fromStdString(web_ + "/play.html?url=") +
                    QString::fromLatin1(QByteArray::fromStdString(link).toBase64()));
    }
    static std::string MediaAddress(const std::string& item, int index = 0) {
        return web_ + "/media/" + cloud_->ItemHash(item) + "/" + std::to_string(index);
    }
    // Opens the page and waits until its video plays past from seconds.
    static bool OpenPlaying(MediaPage& page, const QUrl& url, double from = 0.3) {
        // Asking for a time past from, and not just for the state "playing", shows that the video
        // really moves. The 2 s episodes pass 0.1 here, so that the check is met well before they
        // end.
        if (!page.Open(url)) return false;
        return page.WaitVideo(
            [from](const VideoState& v) { return v.state == "playing" && v.time > from; },
            kStartLimit);
    }
    // Puts the video at seconds and pauses it, which keeps the position.
    static bool StopAt(MediaPage& page, double seconds) {
        // The count is read before the pause, so only a save made after this point ends the wait.
        // A page that has not saved yet has no such field, and toInt then gives 0.
        const int before = page.EvalJson(kResume)["saved"].toInt();
        // Seek and pause go in one script, so playback cannot run on between them and shift the
        // position.
        page.Eval(QString("(function () { var v = document.getElementById('player');"
                          " v.currentTime = %1; v.pause(); return 1; })()")
                      .arg(seconds));
        return page.Poll([&] { return page.EvalJson(kResume)["saved"].toInt() > before; }, 10s);
    }
    // Waits for the page's word on a kept position: "offered", "restart" or "none".
    static QJsonObject ResumeDecision(MediaPage& page) {
        // Each poll stores its reading in r, so after a timeout the caller gets the last one, and
        // its check on the state fails. An empty state means that the page has not set up xlResume
        // yet, since kResume then gives an empty object.
        QJsonObject r;
        page.Poll(
            [&] {
                r = page.EvalJson(kResume);
                return r["state"].toString() != "waiting" && !r["state"].toString().isEmpty();
            },
            kStartLimit);
        return r;
    }
    // A session of a new account, given to the browser as the login service would.
    static void LogIn(MediaPage& page, const std::string& token) {
        // Call this before the first Open, so that the page's requests can carry the session. The
        // path "/" makes the cookie valid for each address of the service, not just for one
        // folder.
        QNetworkCookie cookie("xlsession", QByteArray::fromStdString(token));
        cookie.setPath("/");
        page.View()->page()->profile()->cookieStore()->setCookie(
            cookie, QUrl(QString::fromStdString(web_ + "/")));
    }

    static inline testkit::TempDir* dir_ = nullptr;
    static inline bool made_ = false;
    static inline MediaCloud* cloud_ = nullptr;
    static inline std::string web_;
};

TEST_F(WatchEndToEnd, GoesOnWhereItStoppedInThePagesOwnStorage) {
    MediaPage page;
    ASSERT_TRUE(OpenPlaying(page, PlayPage(kFilm)));
    EXPECT_EQ(ResumeDecision(page)["state"], "none");
    ASSERT_TRUE(StopAt(page, 20));
    // No session was given to this page, so the position was kept without an account.
    EXPECT_FALSE(page.EvalJson(kResume)["account"].toBool());

    // Opened again: it goes on from 00:20 and offers to start over, which the viewer takes.
    ASSERT_TRUE(page.Open(PlayPage(kFilm)));
    const QJsonObject offered = ResumeDecision(page);
    EXPECT_EQ(offered["state"], "offered");
    EXPECT_NEAR(offered["from"].toDouble(), 20, 0.5);
    // The offer alone would not show that the video moved, so its own time is checked too. The
    // half second allows for a seek that lands slightly early.
    EXPECT_TRUE(page.WaitVideo([](const VideoState& v) { return v.time >= 19.5; }, kStartLimit));
    EXPECT_EQ(page.Eval("document.getElementById('resume-offer').textContent").toString(),
              "从 00:20 继续播放 从头播放");
    ASSERT_TRUE(page.Click("#resume-offer button"));
    EXPECT_TRUE(page.WaitVideo([](const VideoState& v) { return v.time < 5; }, 10s));
    EXPECT_EQ(page.EvalJson(kResume)["state"], "declined");

    // Stopped within the last 5%: the next visit starts from the beginning.
    ASSERT_TRUE(StopAt(page, 38.5));
    ASSERT_TRUE(page.Open(PlayPage(kFilm)));
    EXPECT_EQ(ResumeDecision(page)["state"], "restart");
    VideoState s;
    EXPECT_TRUE(page.WaitVideo([](const VideoState& v) { return v.time > 0.5; }, kStartLimit, &s));
    // A video resumed at 38.5 would also pass the wait for more than 0.5 s. The state that ended
    // the wait is in s, and its time below 10 shows that the start was really used.
    EXPECT_LT(s.time, 10) << s.Describe().toStdString();
}

TEST_F(WatchEndToEnd, AccountsPositionFollowsItToAnotherBrowser) {
    // This opens the accounts file in the running service's own data folder, so the account and
    // session made here hold for its requests without a login page.
    cloud::AccountStore accounts(
        cloud::OpenSqlite(dir_->str() + "/data/accounts.sqlite3", nullptr));
    ASSERT_TRUE(accounts.Ok()) << accounts.Error();
    ASSERT_TRUE(accounts.Create("watcher1", "D41D8CD98F00B204E9800998ECF8427E"));
    const std::string token = accounts.NewSession("watcher1", std::time(nullptr));

    MediaPage first;
    LogIn(first, token);
    ASSERT_TRUE(OpenPlaying(first, PlayPage(kFilm)));
    // The result is not needed; the call waits until the page has settled where to start, so that
    // a late decision cannot move the video after StopAt has placed it.
    ResumeDecision(first);
    ASSERT_TRUE(StopAt(first, 15));
    // With a session the position goes to the account, which is what lets the second browser find
    // it.
    EXPECT_TRUE(first.EvalJson(kResume)["account"].toBool());

    // Another browser with nothing stored of its own, logged in to the same account.
    MediaPage second;
    LogIn(second, token);
    ASSERT_TRUE(second.Open(PlayPage(kFilm)));
    const QJsonObject offered = ResumeDecision(second);
    EXPECT_EQ(offered["state"], "offered");
    EXPECT_NEAR(offered["from"].toDouble(), 15, 0.5);
}

TEST_F(WatchEndToEnd, NextEpisodeFollowsInNaturalOrder) {
    MediaPage page;
    ASSERT_TRUE(page.Open(PlayPage(kSeries)));
    // EvalJson gives an object, so the array is wrapped as "items". Reading a.href gives the full
    // address, ready to open, even if the page wrote a relative one.
    const QJsonObject list = page.EvalJson(R"(JSON.stringify({items:
        Array.prototype.map.call(document.querySelectorAll('#episodes li a'), function (a) {
          return {name: a.textContent, href: a.href}; })}))");
    QStringList names;
    QString second;
    // The address of 第2集 comes from the page's own list, so the test does not depend on which file
    // index the episode has.
    for (const auto& item : list["items"].toArray()) {
        const QJsonObject entry = item.toObject();
        names << entry["name"].toString();
        if (entry["name"] == "第2集.mp4") second = entry["href"].toString();
    }
    ASSERT_EQ(names, (QStringList{"第1集.mp4", "第2集.mp4", "第10集.mp4"}));

    // 第2集 ends, the countdown runs, and 第10集 plays.
    ASSERT_TRUE(OpenPlaying(page, QUrl(second), 0.1));
    EXPECT_EQ(page.Eval("document.querySelector('#episodes li.current a').textContent"),
              "第2集.mp4");
    EXPECT_EQ(page.EvalJson("JSON.stringify(window.xlEpisodes)")["next"], "第10集.mp4");
    // Nothing is clicked here: the page must change over by itself. The 30 s cover the 2 s
    // episode, the countdown and the next load.
    EXPECT_TRUE(page.Poll([&] { return page.EvalJson(kNow)["name"] == "第10集.mp4"; }, 30s));
    // Opening the address that the view has reached shows that it leads to a playing video by
    // itself, and not only that the name on the page changed.
    EXPECT_TRUE(OpenPlaying(page, page.View()->url(), 0.1));
}

TEST_F(WatchEndToEnd, KeysDriveThePlayer) {
    MediaPage page;
    // The F and Escape steps below need a page that may go full screen.
    page.AllowFullScreen();
    ASSERT_TRUE(OpenPlaying(page, PlayPage(kFilm)));
    ResumeDecision(page);
    page.View()->setFocus();
    ASSERT_TRUE(page.Click("#name"));  // the page has the keyboard, as after a click

    // The order matters, as each key starts from the state the last one left. Space pauses first,
    // so time stands still and can be compared to 0.01 s. Right goes from 5 to 15 and Left back to
    // 5; Down takes the volume from 1 to 0.9 and Up returns it; Escape leaves the full screen that
    // F entered.
    const struct {
        int key;
        QString text;
        Qt::KeyboardModifiers modifiers;
        QString check;  // a script over the state after the key
    } keys[] = {
        {Qt::Key_Space, " ", Qt::NoModifier, "s.paused"},
        {Qt::Key_Right, "", Qt::NoModifier, "Math.abs(s.time - (t + 10)) < 0.01"},
        {Qt::Key_Left, "", Qt::NoModifier, "Math.abs(s.time - t) < 0.01"},
        {Qt::Key_Down, "", Qt::NoModifier, "Math.abs(s.volume - 0.9) < 0.01"},
        {Qt::Key_Up, "", Qt::NoModifier, "s.volume === 1"},
        {Qt::Key_M, "m", Qt::NoModifier, "s.muted"},
        {Qt::Key_F, "f", Qt::NoModifier, "s.full === 'stage'"},
        {Qt::Key_Escape, "", Qt::NoModifier, "s.full === ''"},
        {Qt::Key_Question, "?", Qt::ShiftModifier, "s.help"},
    };
    const double t = 5;
    for (const auto& k : keys) {
        // The position is set for Right alone; Left has to start from the 15 s that Right reached.
        if (k.key == Qt::Key_Right)
            page.Eval(QString("document.getElementById('player').currentTime = %1").arg(t));
        page.Key(k.key, k.text, k.modifiers);
        // The check sees t, the set position, and s, the state just read. kNow and the check go
        // into one arg call, which fills both places at once and does not search the inserted text
        // for more markers. The !! makes a plain boolean for toBool.
        const QString script =
            QString("(function () { var t = %1, s = JSON.parse(%2); return !!(%3); })()")
                .arg(t)
                .arg(kNow, k.check);
        EXPECT_TRUE(page.Poll([&] { return page.Eval(script).toBool(); }, 10s))
            << "key " << k.key << ": " << page.Eval(kNow).toString().toStdString();
    }
}

TEST_F(WatchEndToEnd, StreamAddressIsCopiedAndHandedToAnotherPlayer) {
    // The script named mpv writes each argument it gets on a line of its own, so the record shows
    // both the address and whether anything else was passed.
    testkit::TempDir bin, empty;
    const std::string record = bin.str() + "/mpv-args";
    bin.Write("mpv", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + "'\n");
    fs::permissions(bin.path() / "mpv", fs::perms::owner_all);
    // This is a copy, because the pointer from getenv may no longer be valid once setenv changes
    // the variable.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";

    MediaPage page;
    // The handler is set on the page's profile before the page opens, with the service's address
    // as the one whose links it follows.
    HandlePlayerLinks(page.View()->page()->profile(), QUrl(QString::fromStdString(web_)));
    ASSERT_TRUE(OpenPlaying(page, PlayPage(kFilm)));
    const QString address = QString::fromStdString(MediaAddress(kFilm));
    EXPECT_EQ(page.Eval("document.getElementById('stream-url').value").toString(), address);

    ASSERT_TRUE(page.Click("#copy-url"));
    // The browser copies asynchronously, so the clipboard is read only after the button's label
    // has changed.
    EXPECT_TRUE(page.Poll(
        [&] { return page.Eval("document.getElementById('copy-url').textContent") == "已复制"; },
        10s));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address);

    ::setenv("PATH", (bin.str() + ":" + path).c_str(), 1);
    // PATH now begins with the folder of the script, which is therefore found before any mpv
    // installed on the machine.
    ASSERT_TRUE(page.Click("#open-external"));
    EXPECT_TRUE(page.Poll([&] { return !bin.Read("mpv-args").empty(); }, 15s));
    // Exact equality means one argument and one line; an added option would make a second line and
    // fail.
    EXPECT_EQ(bin.Read("mpv-args"), address.toStdString() + "\n");
    EXPECT_TRUE(page.Poll(
        [&] { return page.Eval("window.xlExternal.note").toString() == "已用 mpv 打开。"; }, 10s))
        << page.Eval("window.xlExternal.note").toString().toStdString();

    // No player anywhere: the page says so.
    ::setenv("PATH", empty.str().c_str(), 1);
    // PATH now names just an empty folder, so the search can find neither the script nor an
    // installed player.
    ASSERT_TRUE(page.Click("#open-external"));
    EXPECT_TRUE(page.Poll(
        [&] {
            return page.Eval("window.xlExternal.note").toString().startsWith("没有找到外部播放器");
        },
        10s))
        << page.Eval("window.xlExternal.note").toString().toStdString();
    ::setenv("PATH", path.c_str(), 1);
}

}  // namespace
}  // namespace xl
