// The one QApplication of a widget test binary, made on first use on the test thread.
#pragma once

#include <QApplication>

#include "platform/qt/web_browser.h"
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

// Lets queued work (deferred drops, repaints) run.
inline void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace xl::testing
