#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ScrollingKit {

/// Jobs run one at a time, in the order they were posted, on one thread of the queue's own. Destroying the queue
/// runs what is still waiting, then ends the thread; it must not be destroyed by one of its own jobs.
class SerialQueue {
public:
    explicit SerialQueue(QString name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(std::function<void()> job);
    /// Posts `job` and waits until it has run. Not from the queue's own thread.
    void sync(const std::function<void()>& job);
    const QString& name() const { return m_name; }

private:
    void run();

    QString m_name;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_ending = false;
    std::thread m_thread;
};

} // namespace ScrollingKit
