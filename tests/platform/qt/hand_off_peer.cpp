// hand_off_peer TITLE LOG [TEXT...]: the program's single-instance flow with a handler that logs
// instead of opening a window. The running instance writes "ready", then "begin T" when it takes
// a text T. It holds T, letting events run as a listing request would, until the file LOG.go
// holds a line T or "*", writing "queued N" whenever N texts have come to wait behind it; then
// it writes "end T". A later start exits 0 once its first text was acknowledged, 3 when it was
// not.
#include <QCoreApplication>
#include <chrono>
#include <fstream>
#include <string>

#include "platform/qt/single_instance.h"
#include "testkit/wait.h"

namespace {

using namespace std::chrono_literals;

void Log(const std::string& path, const std::string& line) {
    std::ofstream(path, std::ios::app) << line << '\n' << std::flush;
}

bool Released(const std::string& go, const std::string& text) {
    std::ifstream in(go);
    for (std::string line; std::getline(in, line);) {
        if (line == text || line == "*") return true;
    }
    return false;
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
    instance.SetHandler([&log, &instance](const xl::Text& text) {
        Log(log, "begin " + text);
        size_t waiting = 0;
        // Events keep running meanwhile, so further texts can arrive during this one.
        const bool released = xl::testkit::WaitUntil(
            [&] {
                if (instance.Waiting() > waiting) {
                    waiting = instance.Waiting();
                    Log(log, "queued " + std::to_string(waiting));
                }
                return Released(log + ".go", text);
            },
            60s, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
        Log(log, (released ? "end " : "not released ") + text);
    });
    Log(log, "ready");
    return QCoreApplication::exec();
}
