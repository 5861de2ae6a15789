// The one QApplication of a widget test binary, made on first use on the test thread.
#pragma once

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <memory>

#include "platform/qt/web_browser.h"
#include "testkit/wait.h"
#include "ui/main/web_browser_factory.h"

namespace xl::testing {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "ui_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qt::PrepareWebEngine();
        auto* a = new QApplication(argc, argv);
        InstallWindowPump();
        return a;
    }();
    return *app;
}

// Lets the work queued so far (deferred drops, repaints) run: a marker queued now runs after it.
// False when the marker did not come through in time.
inline bool Settle() {
    const auto reached = std::make_shared<bool>(false);
    QTimer::singleShot(0, qApp, [reached] { *reached = true; });
    return testkit::WaitUntil([&reached] { return *reached; }, std::chrono::seconds(30),
                              [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

}  // namespace xl::testing
