// How a worker thread hands work to a window: a queued call on the window's thread. Posting is
// safe from any thread, and what arrives after the window has gone is dropped, so a worker
// that outlives its window never reaches into it.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

namespace xl::qt {

class WindowMailbox {
  public:
    explicit WindowMailbox(QObject* window) : window_(window) {}

    // Runs task on the window's thread after delay_ms (0: as soon as its event loop gets to it).
    void Post(std::function<void()> task, int delay_ms);
    // Called by the window as it goes; nothing posted afterwards runs.
    void Close();

  private:
    std::mutex mutex_;
    QObject* window_;
};

// A shared mailbox for window, to be closed by the window's destructor.
inline std::shared_ptr<WindowMailbox> MakeWindowMailbox(QObject* window) {
    return std::make_shared<WindowMailbox>(window);
}

}  // namespace xl::qt
