// The clipboard monitor end to end on a real display: another process (xclip) copies a magnet
// link, the monitor prompts within two ticks, and Play plays it in the real web engine from the
// real xinglan-cloud.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include "cloud_process.h"
#include "net/http_request.h"
#include "platform/qt/message_box.h"
#include "testkit/temp_dir.h"
#include "ui/main/main_win.h"
#include "ui/main/prompt_win.h"
#include "ui/main/web_browser_factory.h"
#include "ui/qt_app.h"

namespace xl {
namespace {

using namespace e2e;

TEST(ClipboardEndToEnd, ACopiedLinkPromptsWithinTwoTicksAndPlays) {
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        GTEST_SKIP() << "xclip is not installed";
    testing::App();
    testkit::TempDir dir;
    CloudProcess cloud(dir.str() + "/cloud-data");
    const Text web = cloud.WebBase();
    const Text hash = cloud.ItemHash("测试影片.webm");
    ASSERT_FALSE(web.empty() || hash.empty()) << "xinglan-cloud did not start";

    std::filesystem::create_directories(dir.path() / "prog");
    AppState state((dir.path() / "prog").string());
    MainWin win(state, MainWinEnv{web + "/notice.html", "", cloud.VodBase(), MakeWebBrowser, "", "",
                                  "", "", ""});
    win.show();
    win.RunStartUp();
    qt::AnswerNextBox(QMessageBox::Ok, [](const qt::SeenBox&) {});
    win.monitor_button_->click();
    ASSERT_EQ(win.monitor_timer_->interval(), 1500);

    // Ticks are counted from the moment the copied text reaches this program.
    int ticks = 0;
    int ticks_at_prompt = -1;
    QObject::connect(win.monitor_timer_, &QTimer::timeout, &win, [&ticks] { ++ticks; });
    QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged, &win,
                     [&ticks] { ticks = 0; });
    win.SetPromptHook([&](PromptWin& prompt) {
        ticks_at_prompt = ticks + 1;  // this tick's count comes after its handler
        prompt.play_button_->click();
    });

    const Text magnet = "magnet:?xt=urn:btih:" + hash;
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-quiet", "-selection", "clipboard"});
    ASSERT_TRUE(xclip.waitForStarted());
    xclip.write(magnet.c_str());
    xclip.closeWriteChannel();

    ASSERT_TRUE(WaitWithEvents([&] { return ticks_at_prompt > 0; })) << "no prompt";
    EXPECT_LE(ticks_at_prompt, 2);
    EXPECT_EQ(win.link_box_->text(), QString::fromStdString(magnet));
    // Play played it: the play page's video reports from the service.
    ASSERT_TRUE(WaitWithEvents([&] {
        const Text events = HttpRequest(web + "/events");
        return events.find("playing /media/" + hash) != Text::npos;
    })) << HttpRequest(web + "/events");
    xclip.terminate();
    xclip.waitForFinished(5000);
}

}  // namespace
}  // namespace xl
