#include "platform/qt/window_mailbox.h"

#include <QMetaObject>
#include <QTimer>

namespace xl::qt {

void WindowMailbox::Post(std::function<void()> task, int delay_ms) {
    std::lock_guard lock(mutex_);
    if (!window_) return;
    // Queued to the window's thread; the timer, made there, is bound to the window, so a window
    // that goes before it fires takes the task with it.
    QMetaObject::invokeMethod(
        window_,
        [window = window_, task = std::move(task), delay_ms]() mutable {
            if (delay_ms <= 0) {
                task();
                return;
            }
            QTimer::singleShot(delay_ms, window, std::move(task));
        },
        Qt::QueuedConnection);
}

void WindowMailbox::Close() {
    std::lock_guard lock(mutex_);
    window_ = nullptr;
}

}  // namespace xl::qt
