#pragma once

#include "Platform/Async/Run.h"

#include <QThreadPool>

#include <memory>

namespace Async {

/// The executor of an actor: jobs run one at a time, in submission order, on one worker thread,
/// so the state the actor owns is only ever touched by one thread at a time. Each job's value, or the exception
/// it threw, comes back to the coroutine that awaits it.
class SerialExecutor {
public:
    explicit SerialExecutor(const QString& name);
    ~SerialExecutor();

    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    template <typename F>
    QCoro::Task<std::invoke_result_t<F&>> run(F job)
    {
        return onWorker(std::move(job), m_pool.get());
    }

    /// Blocks until every submitted job has finished.
    void drain();

private:
    std::unique_ptr<QThreadPool> m_pool;
};

} // namespace Async
