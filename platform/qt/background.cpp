#include "platform/qt/background.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <condition_variable>
#include <mutex>

#include "platform/qt/window_pump.h"

namespace xl::qt {
namespace {

// Jobs mostly wait on the network, not the processor; beyond this many at once they queue.
constexpr int kMaxWorkers = 16;

// Never destroyed: the end of the process does not wait for a request still under way.
QThreadPool& Pool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(kMaxWorkers);
        return p;
    }();
    return *pool;
}

// Marks a job's context as alive: a child of it, so it goes when the context goes. A worker reads
// it only under the lock, and its destructor takes the lock, so while a worker posts the context
// stays; what was posted to a context is dropped when the context is destroyed.
struct RelayLine {
    std::mutex mutex;
    QObject* relay = nullptr;
};

class Relay : public QObject {
  public:
    explicit Relay(QObject* context) : QObject(context), line_(std::make_shared<RelayLine>()) {
        line_->relay = this;
    }
    ~Relay() override {
        std::lock_guard lock(line_->mutex);
        line_->relay = nullptr;
    }
    std::shared_ptr<RelayLine> Line() const { return line_; }

  private:
    std::shared_ptr<RelayLine> line_;
};

void Deliver(RelayLine& line, std::function<void()> then) {
    std::lock_guard lock(line.mutex);
    QObject* relay = line.relay;
    if (!relay) return;
    QMetaObject::invokeMethod(
        relay->parent(),
        [relay, then = std::move(then)] {
            delete relay;
            then();
        },
        Qt::QueuedConnection);
}

}  // namespace

void RunInBackground(QObject* context, std::function<void()> work, std::function<void()> then) {
    auto* relay = new Relay(context);
    Pool().start([line = relay->Line(), work = std::move(work), then = std::move(then)]() mutable {
        work();
        Deliver(*line, std::move(then));
    });
}

void WaitInBackground(std::function<void()> work) {
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto state = std::make_shared<Done>();
    Pool().start([state, &work] {
        work();
        {
            std::lock_guard lock(state->mutex);
            state->done = true;
        }
        state->cv.notify_all();
        // Wakes the waiting thread's event loop; the application outlives the wait.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    const auto finished = [&state] {
        std::lock_guard lock(state->mutex);
        return state->done;
    };
    while (!finished()) {
        if (PumpWindowEvents(QEventLoop::WaitForMoreEvents)) continue;
        // Already inside the window's one nested loop: wait without it.
        std::unique_lock lock(state->mutex);
        state->cv.wait(lock, [&state] { return state->done; });
    }
}

}  // namespace xl::qt
