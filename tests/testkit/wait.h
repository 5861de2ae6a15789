// Waiting in tests: poll a condition until it holds or a deadline passes, never a fixed sleep.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace xl::testkit {

using namespace std::chrono_literals;

// True as soon as ready() holds; false when it still does not after limit. Between polls it runs
// idle(), e.g. the Qt event loop, or sleeps a millisecond when none is given.
inline bool WaitUntil(const std::function<bool()>& ready,
                      std::chrono::milliseconds limit = std::chrono::seconds(10),
                      const std::function<void()>& idle = {}) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (idle) {
            idle();
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    return true;
}

}  // namespace xl::testkit
