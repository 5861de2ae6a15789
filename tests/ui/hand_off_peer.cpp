// hand_off_peer TITLE LOG [TEXT...]: the program's single-instance flow with a handler that logs
// instead of opening a window. The running instance writes "ready", then "begin T" and "end T"
// around each text T it handles, taking a moment in between as a listing request would. A later
// start exits 0 once its first text was acknowledged, 3 when it was not.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <fstream>
#include <string>

#include "platform/qt/single_instance.h"

namespace {

using namespace std::chrono_literals;

void Log(const std::string& path, const std::string& line) {
    std::ofstream(path, std::ios::app) << line << '\n' << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    xl::qt::SingleInstance instance(
        xl::qt::InstanceName(QStringLiteral("XinglanVodWindow"), QString::fromUtf8(argv[1])));
    const std::string log = argv[2];
    int qt_argc = 1;
    if (!instance.Claim()) {
        if (argc < 4) return 0;
        QCoreApplication core(qt_argc, argv);
        return instance.HandOver(argv[3], 10s, 60s) ? 0 : 3;
    }
    QCoreApplication app(qt_argc, argv);
    if (!instance.Listen()) return 4;
    instance.SetHandler([&log](const xl::Text& text) {
        Log(log, "begin " + text);
        QElapsedTimer timer;
        timer.start();
        // Events keep running meanwhile, so a second text can arrive during this one.
        while (timer.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        Log(log, "end " + text);
    });
    Log(log, "ready");
    return QCoreApplication::exec();
}
