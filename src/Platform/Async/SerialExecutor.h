#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent>

#include <memory>

namespace Async {

/// The executor of an actor: jobs run one at a time, in submission order, on one worker thread,
/// so the state the actor owns is only ever touched by one thread at a time. Await the returned
/// future with co_await (QCoro) from the GUI thread.
class SerialExecutor {
public:
    explicit SerialExecutor(const QString& name);
    ~SerialExecutor();

    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    template <typename F>
    auto run(F&& job)
    {
        return QtConcurrent::run(m_pool.get(), std::forward<F>(job));
    }

    /// Blocks until every submitted job has finished.
    void drain();

private:
    std::unique_ptr<QThreadPool> m_pool;
};

} // namespace Async
