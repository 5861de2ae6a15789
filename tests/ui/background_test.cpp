// Work off the window thread: results come back on it, a window that goes before its work ends
// never hears back, and a handler that waits keeps the window's events running, one level deep.
#include "platform/qt/background.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>

#include "testkit/wait.h"

namespace xl {
namespace {

using namespace std::chrono_literals;

QApplication& App() {
    static int argc = 1;
    static char name[] = "background_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

bool WaitFor(const std::function<bool()>& ready) {
    return testkit::WaitUntil(ready, 30s,
                              [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

class BackgroundTest : public ::testing::Test {
  protected:
    BackgroundTest() { App(); }
};

TEST_F(BackgroundTest, ThenGetsTheResultOnTheWindowThread) {
    QWidget window;
    QThread* worker = nullptr;
    std::optional<int> got;
    QThread* then_thread = nullptr;
    qt::RunInBackground(
        &window,
        [&worker] {
            worker = QThread::currentThread();
            return 42;
        },
        [&](int value) {
            got = value;
            then_thread = QThread::currentThread();
        });
    ASSERT_TRUE(WaitFor([&] { return got.has_value(); }));
    EXPECT_EQ(*got, 42);
    EXPECT_EQ(then_thread, window.thread());
    EXPECT_NE(worker, window.thread());
}

// The window is destroyed while its work runs: the work ends, and what would have followed it is
// dropped without running.
TEST_F(BackgroundTest, AWindowDestroyedWhileItsWorkRunsNeverHearsBack) {
    auto window = std::make_unique<QWidget>();
    window->show();
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};
    bool then_ran = false;
    // Held by the job until it has finished with its continuation.
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> job_alive = token;
    qt::RunInBackground(
        window.get(),
        [&release, &started] {
            started = true;
            testkit::WaitUntil([&release] { return release.load(); }, 30s);
        },
        [&then_ran, token = std::move(token)] { then_ran = true; });
    ASSERT_TRUE(WaitFor([&started] { return started.load(); }));
    window.reset();
    release = true;
    ASSERT_TRUE(WaitFor([&job_alive] { return job_alive.expired(); }));
    // Anything the job might have posted has had its turn.
    bool marker = false;
    QTimer::singleShot(0, qApp, [&marker] { marker = true; });
    ASSERT_TRUE(WaitFor([&marker] { return marker; }));
    EXPECT_FALSE(then_ran);
}

// The outer wait lets a timer's handler run; that handler waits too, but without a second level:
// what is queued meanwhile runs only after it returns.
TEST_F(BackgroundTest, AWaitRunsEventsOneLevelDeep) {
    std::atomic<bool> inner_done{false};
    bool queued_ran = false;
    bool queued_ran_inside = true;
    QTimer::singleShot(0, qApp, [&] {
        qt::WaitInBackground([&] {
            QMetaObject::invokeMethod(
                qApp, [&queued_ran] { queued_ran = true; }, Qt::QueuedConnection);
        });
        queued_ran_inside = queued_ran;
        inner_done = true;
    });
    const int answer = qt::WaitInBackground([&inner_done] {
        testkit::WaitUntil([&inner_done] { return inner_done.load(); }, 30s);
        return 7;
    });
    EXPECT_EQ(answer, 7);
    EXPECT_TRUE(inner_done);
    EXPECT_FALSE(queued_ran_inside);
    EXPECT_TRUE(WaitFor([&queued_ran] { return queued_ran; }));
}

}  // namespace
}  // namespace xl
