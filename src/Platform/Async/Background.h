#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent>

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace Async {

/// Runs `job` on a worker thread of the shared pool; the awaiting coroutine gets its result, or its exception
/// rethrown. For blocking work (files, decoders) that must stay off the GUI thread.
/// Name the task before awaiting it: `auto task = runInBackground(…); co_await task;`.
template <typename F>
QCoro::Task<std::invoke_result_t<F&>> runInBackground(F job)
{
    using Result = std::invoke_result_t<F&>;
    // QFuture carries only QException subclasses across threads, so any exception comes back as a value.
    if constexpr (std::is_void_v<Result>) {
        auto future = QtConcurrent::run([job = std::move(job)]() mutable -> std::exception_ptr {
            try {
                job();
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        });
        const std::exception_ptr error = co_await future;
        if (error)
            std::rethrow_exception(error);
    } else {
        using Outcome = std::variant<Result, std::exception_ptr>;
        auto future = QtConcurrent::run([job = std::move(job)]() mutable -> Outcome {
            try {
                return Outcome(std::in_place_index<0>, job());
            } catch (...) {
                return Outcome(std::in_place_index<1>, std::current_exception());
            }
        });
        Outcome outcome = co_await future;
        if (outcome.index() == 1)
            std::rethrow_exception(std::get<1>(outcome));
        co_return std::move(std::get<0>(outcome));
    }
}

} // namespace Async
