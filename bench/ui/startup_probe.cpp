// startup_probe MODE DIR: one start of the program's window until the start page has loaded,
// then prints "loaded_ms main_rss_kb total_rss_kb" and exits. MODE "program" runs MainWin's
// creation handler in program directory DIR, as xinglan-vod does; MODE "bare" loads the same
// start page in a plain web view, the floor any Qt WebEngine program pays.
#include <dirent.h>
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QTimer>
#include <QWebEngineView>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "app/app_state.h"
#include "app/server_notice.h"
#include "links/codecs.h"
#include "platform/qt/web_browser.h"
#include "ui/main/main_win.h"
#include "ui/main/web_browser_factory.h"
#include "xl/endpoints.h"

namespace {

// A VmRSS line such as "VmRSS:  1234 kB" gives 1234, because stol skips the leading blanks and
// stops at the unit. A process that has exited meanwhile, or a kernel thread, which has no such
// line, counts as 0.
long RssKb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

int ParentOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The command name stands in parentheses and may itself hold blanks or ')', so the fields are
    // read from the last ')' on. "42 (a) b) S 7" leaves "S 7", hence parent 7.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    return ppid;
}

// This process and every process below it (the engine's helper processes).
long TreeRssKb() {
    std::map<int, int> parent;
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            // atoi gives 0 for entries such as "self" or "meminfo", which keeps them out of the
            // map.
            const int pid = std::atoi(e->d_name);
            if (pid > 0) parent[pid] = ParentOf(pid);
        }
        closedir(d);
    }
    std::set<int> tree{getpid()};
    // The map is ordered by pid, not by depth, so a child can come before its parent. The passes
    // repeat until one adds nothing.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, ppid] : parent) {
            if (tree.count(ppid) && tree.insert(pid).second) grew = true;
        }
    }
    long total = 0;
    for (int pid : tree) total += RssKb(pid);
    return total;
}

// The time printed is the wall clock, not a duration: the start has to be noted outside and
// subtracted. _exit runs no destructors and flushes no stdio buffers, hence the fflush.
void Report() {
    std::printf("%lld %ld %ld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()),
                RssKb(getpid()), TreeRssKb());
    std::fflush(stdout);
    ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    xl::qt::PrepareWebEngine();
    // Qt sees only the program name, not MODE and DIR. QApplication keeps a reference to this
    // count, so it must outlive app.
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    xl::InstallWindowPump();
    // A page that does not finish loading within a minute ends the run with status 3 instead of
    // hanging it; status 2 means missing arguments.
    QTimer::singleShot(60'000, [] { ::_exit(3); });

    if (mode == "bare") {
        const std::string notice = xl::ToText(xl::Base64Decode(xl::endpoints::DefaultServerNotice));
        // The address is the second '|' field: "a|b|c" becomes "b|c" here and "b" below. Without a
        // '|', npos + 1 wraps to 0 and the whole text is used.
        const std::string start = notice.substr(notice.find('|') + 1);
        auto* view = new QWebEngineView;
        QObject::connect(view, &QWebEngineView::loadFinished, [](bool) { Report(); });
        view->resize(1000, 600);
        view->show();
        view->setUrl(QUrl(QString::fromStdString(start.substr(0, start.find('|')) + "?V92")));
        return QApplication::exec();
    }

    xl::AppState state(argv[2]);
    xl::MainWinEnv env{xl::endpoints::NoticePageAddress,
                       xl::endpoints::DefaultServerNotice,
                       xl::endpoints::VodServiceBase,
                       [](QWidget* parent) {
                           // The signal is connected before the window gets the browser, so its
                           // first load is caught. The cast is unchecked and relies on Widget()
                           // being a QWebEngineView.
                           auto browser = xl::MakeWebBrowser(parent);
                           QObject::connect(static_cast<QWebEngineView*>(browser->Widget()),
                                            &QWebEngineView::loadFinished, [](bool) { Report(); });
                           return browser;
                       },
                       xl::endpoints::LoginServiceBase,
                       xl::endpoints::AccountSiteBase,
                       xl::endpoints::ProgramDownloadAddress,
                       xl::endpoints::MovieSiteBase,
                       xl::endpoints::BtSiteBase};
    xl::MainWin win(state, std::move(env));
    win.show();
    // The zero timer holds RunStartUp back until the event loop runs.
    QTimer::singleShot(0, &win, [&win] { win.RunStartUp(); });
    return QApplication::exec();
}
