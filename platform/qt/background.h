// Work off the window thread. Every job runs on one shared pool of workers; what the window does
// with its result runs on the window's thread, and not at all once the window has gone, so a job
// that outlives its window never reaches into it.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace xl::qt {

// Runs work on a worker, then `then` on context's thread, unless context has been destroyed by
// then. Called on context's thread. work touches only its own copies and guarded values.
void RunInBackground(QObject* context, std::function<void()> work, std::function<void()> then);

// The same, with work's result handed to then.
template <typename Work, typename Then>
requires(!std::is_void_v<std::invoke_result_t<Work&>>) void RunInBackground(QObject* context,
                                                                            Work work, Then then) {
    auto result = std::make_shared<std::optional<std::invoke_result_t<Work&>>>();
    RunInBackground(
        context, [result, work = std::move(work)]() mutable { result->emplace(work()); },
        [result, then = std::move(then)]() mutable { then(std::move(**result)); });
}

// For a handler whose outcome must be there when it returns: runs work on a worker while the
// calling (window) thread waits, its events running through PumpWindowEvents meanwhile.
void WaitInBackground(std::function<void()> work);

template <typename Work>
requires(!std::is_void_v<std::invoke_result_t<Work&>>) std::invoke_result_t<Work&> WaitInBackground(
    Work work) {
    std::optional<std::invoke_result_t<Work&>> result;
    WaitInBackground(std::function<void()>([&result, &work] { result.emplace(work()); }));
    return std::move(*result);
}

}  // namespace xl::qt
