#pragma once

#include <QCoroFuture>
#include <QFuture>
#include <QtConcurrent>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

/// The document core's background work: a job on Qt's global thread pool whose value, or exception, comes back to
/// the awaiting coroutine. QFuture itself only carries QException subclasses across threads, so the outcome travels
/// as a value.
namespace Worker {

template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;

    T take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <> struct Outcome<void> {
    std::exception_ptr error;

    void take() const
    {
        if (error)
            std::rethrow_exception(error);
    }
};

/// Starts `job` on a worker thread. Await the future from a coroutine (name it first) and `take()` the outcome.
template <typename F> QFuture<Outcome<std::invoke_result_t<F&>>> start(F job)
{
    using T = std::invoke_result_t<F&>;
    return QtConcurrent::run([job = std::move(job)]() mutable {
        Outcome<T> outcome;
        try {
            if constexpr (std::is_void_v<T>)
                job();
            else
                outcome.value.emplace(job());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
}

} // namespace Worker
