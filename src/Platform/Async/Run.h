#pragma once

#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

namespace Async {

namespace detail {

// A coroutine's lambda captures live in the closure object, which is gone once the statement that made it ends;
// the state of the wait is therefore passed as parameters, which the coroutine frame keeps.
template <typename T>
QCoro::Task<> awaitInto(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error, bool* finished,
    QEventLoop* loop)
{
    try {
        result->emplace(co_await task);
    } catch (...) {
        *error = std::current_exception();
    }
    *finished = true;
    loop->quit();
}

inline QCoro::Task<> awaitVoid(QCoro::Task<> task, std::exception_ptr* error, bool* finished, QEventLoop* loop)
{
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    *finished = true;
    loop->quit();
}

} // namespace detail

/// Runs the event loop until `task` finishes and returns its value (rethrowing its exception).
/// For tests and for the few places that must block the GUI thread on purpose.
template <typename T>
T waitFor(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool finished = false;
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto runner = detail::awaitVoid(std::move(task), &error, &finished, &loop);
        if (!finished)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        auto runner = detail::awaitInto<T>(std::move(task), &result, &error, &finished, &loop);
        if (!finished)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace Async
