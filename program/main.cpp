// xinglan-vod [first argument]: a torrent file path or an info hash. The first start becomes the
// running instance and opens MainWin; a later start hands its first argument to it and ends.
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/app_state.h"
#include "platform/codepage.h"
#include "platform/program_dir.h"
#include "platform/qt/single_instance.h"
#include "platform/qt/web_browser.h"
#include "program/start_options.h"
#include "program/version_info.h"
#include "ui/main/main_win.h"
#include "ui/main/main_win_identity.h"
#include "ui/main/web_browser_factory.h"
#include "xl/endpoints.h"

namespace {

using namespace std::chrono_literals;

// The command line arrives in the file-system encoding (UTF-8); the program works in CP936.
std::vector<xl::Text> Arguments(int argc, char** argv) {
    std::vector<xl::Text> args;
    for (int i = 1; i < argc; ++i) args.push_back(xl::ToText(xl::codepage::Utf8ToAnsi(argv[i])));
    return args;
}

int HandOver(xl::qt::SingleInstance& instance, const std::vector<xl::Text>& args, char** argv) {
    if (args.empty()) return 0;
    int qt_argc = 1;
    QCoreApplication core(qt_argc, argv);
    // The running instance answers once it has resolved the text, which may take a slow
    // listing request; a hung one does not keep this start waiting for ever.
    if (instance.HandOver(args.front(), 10s, 5min)) return 0;
    std::fputs("xinglan-vod: the running instance did not take the argument\n", stderr);
    return 1;
}

xl::MainWinEnv Env() {
    return xl::MainWinEnv{xl::endpoints::NoticePageAddress,
                          xl::endpoints::DefaultServerNotice,
                          xl::endpoints::VodServiceBase,
                          xl::MakeWebBrowser,
                          xl::endpoints::LoginServiceBase,
                          xl::endpoints::AccountSiteBase,
                          xl::endpoints::ProgramDownloadAddress,
                          xl::endpoints::MovieSiteBase,
                          xl::endpoints::BtSiteBase};
}

}  // namespace

int main(int argc, char** argv) {
    // Answered here, never handed to the running instance as a link.
    if (const auto code = xl::program::AnswerInfoOption(argc, argv)) return *code;
    const std::vector<xl::Text> args = Arguments(argc, argv);
    xl::qt::SingleInstance instance(xl::qt::InstanceName(QString::fromUtf8(xl::kMainWinClass),
                                                         QString::fromUtf8(xl::kMainWinTitle)));
    if (!instance.Claim()) return HandOver(instance, args, argv);

    if (!xl::program::HasDisplay()) {
        std::fputs("xinglan-vod: no display (DISPLAY is not set): start it in a desktop session\n",
                   stderr);
        return 1;
    }
    xl::program::QuietLibraryLogs();

    xl::AppState state(xl::ProgramFilesDir());
    if (!args.empty()) state.StartArgument.Set(args.front());

    xl::qt::PrepareWebEngine();
    // Neither Qt nor the web engine takes options from our command line.
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    QApplication::setApplicationName(QStringLiteral("xinglan-vod"));
    QApplication::setApplicationVersion(QString::fromUtf8(xl::version::kVersion));
    QApplication::setDesktopFileName(QStringLiteral("xinglan-vod"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/xl/icons/xinglan-vod.png")));
    xl::InstallWindowPump();

    xl::MainWin win(state, Env());
    // Closing the window ends the process at once; the settings are already on disk.
    win.SetCloseAction([] { ::_exit(0); });
    // Without the socket this instance still works; later starts just cannot reach it.
    if (!instance.Listen()) qWarning("xinglan-vod: later starts cannot hand their argument over");
    win.show();
    QTimer::singleShot(0, &win, [&] {
        win.RunStartUp();
        instance.SetHandler([&win](const xl::Text& text) { win.HandOff(text); });
    });
    QApplication::exec();
    return 0;
}
