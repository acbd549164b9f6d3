#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QObject>
#include <QPromise>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QThread;

/// The serial queue of one recording: its jobs run one at a time, in the order they were posted, on one thread
/// with an event loop of its own, so the video writer's state is only ever touched there and its timers and waits
/// resume there. Screen frames and sound are posted to it as they arrive; the recorder's control operations hop
/// onto it and wait for the answer.
class RecordingQueue {
public:
    /// A queue with a thread of its own, named `label`.
    explicit RecordingQueue(const QString& label);
    /// A queue served by the calling thread's event loop (for tests, which drive time by hand).
    static std::shared_ptr<RecordingQueue> onCurrentThread(const QString& label = QStringLiteral("test"));
    /// Runs what was posted so far, then ends the thread.
    ~RecordingQueue();

    RecordingQueue(const RecordingQueue&) = delete;
    RecordingQueue& operator=(const RecordingQueue&) = delete;

    const QString& label() const { return m_label; }
    /// The object whose thread serves the queue (timers made for the queue belong to it).
    QObject* context() const { return m_context.get(); }
    bool isCurrent() const;

    /// Runs `job` on the queue later; never waits.
    void post(std::function<void()> job) const;

    /// Runs `job` on the queue and hands its result (or exception) back to the awaiting coroutine, which must run
    /// on a thread with an event loop.
    template <typename F>
    QCoro::Task<std::invoke_result_t<F&>> run(F job) const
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
        if (outcome->error)
            std::rethrow_exception(outcome->error);
        if constexpr (!std::is_void_v<R>)
            co_return std::move(*outcome->value);
    }

    /// Starts the coroutine that `start` makes on the queue and waits, from another thread's coroutine, until it
    /// has finished: its result or exception comes back.
    template <typename R>
    QCoro::Task<R> runTask(std::function<QCoro::Task<R>()> start) const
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
        if (outcome->error)
            std::rethrow_exception(outcome->error);
        if constexpr (!std::is_void_v<R>)
            co_return std::move(*outcome->value);
    }

private:
    template <typename R>
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
        std::exception_ptr error;
    };

    RecordingQueue(const QString& label, bool ownThread);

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
