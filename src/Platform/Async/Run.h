#pragma once

#include "Platform/Async/ErrorText.h"
#include "Platform/SystemLog/SystemLog.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent>

#include <exception>
#include <optional>
#include <type_traits>

namespace Async {

namespace detail {

// A value or the exception that took its place, carried across a thread or out of a nested event loop as a plain
// value: QFuture only carries QException subclasses, and QCoro's waitFor carries no exception at all.
template <typename T>
struct Settled {
    std::optional<T> value;
    std::exception_ptr error;
    T get()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <>
struct Settled<void> {
    std::exception_ptr error;
    void get() const
    {
        if (error)
            std::rethrow_exception(error);
    }
};

template <typename F>
Settled<std::invoke_result_t<F&>> settle(F& work) noexcept
{
    Settled<std::invoke_result_t<F&>> settled;
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>)
            work();
        else
            settled.value.emplace(work());
    } catch (...) {
        settled.error = std::current_exception();
    }
    return settled;
}

// Coroutines keep their state in their parameters: a lambda's captures would live in a closure that is gone once
// the statement that made it ends.
template <typename T>
QCoro::Task<Settled<T>> settleTask(QCoro::Task<T> task)
{
    Settled<T> settled;
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            settled.value.emplace(co_await task);
    } catch (...) {
        settled.error = std::current_exception();
    }
    co_return settled;
}

template <typename T>
QCoro::Task<> logFailure(QCoro::Task<T> task, SystemLog::Logger log, QString name)
{
    try {
        co_await task;
    } catch (...) {
        log.error(QStringLiteral("%1 failed: %2").arg(name, errorText(std::current_exception())));
    }
}

} // namespace detail

/// Runs `work` on a thread of `pool` (Qt's global pool when none is given) and resumes the awaiting coroutine on its
/// own thread with the value, or with the exception `work` threw, rethrown as it was thrown.
template <typename F>
QCoro::Task<std::invoke_result_t<F&>> onWorker(F work, QThreadPool* pool = nullptr)
{
    using Result = std::invoke_result_t<F&>;
    QFuture<detail::Settled<Result>> running = QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(),
        [work = std::move(work)]() mutable { return detail::settle(work); });
    detail::Settled<Result> settled = co_await running;
    if constexpr (std::is_void_v<Result>)
        settled.get();
    else
        co_return settled.get();
}

/// Lets `task` run to its end with nobody awaiting it. An exception that escapes it is written to `log` as one line
/// naming the task ("Pin restore failed: …"), where QCoro alone would drop it without a trace.
template <typename T>
void spawn(const SystemLog::Logger& log, const QString& name, QCoro::Task<T> task)
{
    auto running = detail::logFailure(std::move(task), log, name);
    Q_UNUSED(running); // runs on by itself once this handle is gone
}

/// Runs the event loop until `task` finishes and returns its value, rethrowing its exception.
/// For tests and for the few places that must block the GUI thread on purpose.
template <typename T>
T waitFor(QCoro::Task<T> task)
{
    auto settling = detail::settleTask(std::move(task));
    return QCoro::waitFor(settling).get();
}

} // namespace Async
