#pragma once

#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

namespace Async {

namespace detail {

// The state lives in waitFor's frame and reaches the coroutine as parameters: a capturing lambda coroutine would
// keep only a pointer to its closure, a temporary that is gone once the coroutine first suspends.
template <typename T>
struct WaitState {
    QEventLoop loop;
    bool finished = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result {};
};

template <typename T>
QCoro::Task<> driveTask(QCoro::Task<T>& task, WaitState<T>& state)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            state.result.emplace(co_await task);
    } catch (...) {
        state.error = std::current_exception();
    }
    state.finished = true;
    state.loop.quit();
}

} // namespace detail

/// Runs the event loop until `task` finishes and returns its value (rethrowing its exception).
/// For tests and for the few places that must block the GUI thread on purpose (the quit sequence).
template <typename T>
T waitFor(QCoro::Task<T> task)
{
    detail::WaitState<T> state;
    auto runner = detail::driveTask(task, state);
    if (!state.finished)
        state.loop.exec();
    if (state.error)
        std::rethrow_exception(state.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state.result);
}

} // namespace Async
