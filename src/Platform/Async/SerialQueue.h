#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace Async {

/// A serial queue, the executor of an actor: jobs run one at a time, in the order they were posted, on one thread
/// with an event loop of its own, so the state the queue's owner keeps is only ever touched there, and the timers
/// and waits of its coroutines resume there. The thread lives as long as the queue, so what a job keeps per thread
/// (an X connection) stays. Posting never waits; `sync`, `drain` and the destructor wait for jobs already posted,
/// which are short by contract. Made and destroyed on one thread; posting from any thread.
class SerialQueue {
public:
    /// A queue with a thread of its own, named `label`, running at `priority`.
    explicit SerialQueue(const QString& label, QThread::Priority priority = QThread::InheritPriority);
    /// A queue served by the calling thread's event loop (for tests, which drive time by hand).
    static std::shared_ptr<SerialQueue> onCurrentThread(const QString& label = QStringLiteral("test"));
    /// Runs what was posted so far, then ends the thread. May be the last owner letting go from a job of the queue
    /// itself: the thread then ends once that job returns.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return m_label; }
    /// The object whose thread serves the queue (timers made for the queue belong to it).
    QObject* context() const { return m_context.get(); }
    bool isCurrent() const;

    /// Runs `job` on the queue later; never waits.
    template <typename F> void post(F job) const
    {
        QMetaObject::invokeMethod(m_context.get(), std::move(job), Qt::QueuedConnection);
    }

    /// Posts `job` and blocks until it has run. Not from the queue's own thread.
    void sync(const std::function<void()>& job) const;
    /// Blocks until every job posted so far has run. Not from the queue's own thread.
    void drain() const;

    /// Runs `job` on the queue and hands its result (or exception) back to the awaiting coroutine, which must run
    /// on a thread with an event loop.
    template <typename F> QCoro::Task<std::invoke_result_t<F&>> run(F job) const
    {
        using R = std::invoke_result_t<F&>;
        auto outcome = std::make_shared<Outcome<R>>();
        auto promise = std::make_shared<QPromise<void>>();
        QFuture<void> done = promise->future();
        promise->start();
        post([job = std::move(job), outcome, promise]() mutable {
            try {
                if constexpr (std::is_void_v<R>)
                    job();
                else
                    outcome->value.emplace(job());
            } catch (...) {
                outcome->error = std::current_exception();
            }
            promise->finish();
        });
        co_await done;
        co_return outcome->get();
    }

    /// Starts the coroutine that `start` makes on the queue and waits, from another thread's coroutine, until it
    /// has finished: its result or exception comes back.
    template <typename R> QCoro::Task<R> runTask(std::function<QCoro::Task<R>()> start) const
    {
        auto outcome = std::make_shared<Outcome<R>>();
        auto promise = std::make_shared<QPromise<void>>();
        QFuture<void> done = promise->future();
        promise->start();
        post([start = std::move(start), outcome, promise]() mutable {
            // Nobody keeps the task: it finishes on its own, resumed on this queue.
            driveTask<R>(start(), outcome, promise);
        });
        co_await done;
        co_return outcome->get();
    }

private:
    template <typename R> struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
        std::exception_ptr error;

        R get()
        {
            if (error)
                std::rethrow_exception(error);
            if constexpr (!std::is_void_v<R>)
                return std::move(*value);
        }
    };

    SerialQueue(const QString& label, std::optional<QThread::Priority> ownThread);

    // The state of the wait is kept in the parameters, which the coroutine frame owns.
    template <typename R>
    static QCoro::Task<> driveTask(
        QCoro::Task<R> task, std::shared_ptr<Outcome<R>> outcome, std::shared_ptr<QPromise<void>> promise)
    {
        try {
            if constexpr (std::is_void_v<R>)
                co_await task;
            else
                outcome->value.emplace(co_await task);
        } catch (...) {
            outcome->error = std::current_exception();
        }
        promise->finish();
    }

    QString m_label;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_context;
};

} // namespace Async
