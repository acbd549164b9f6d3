/*
 * Hands jobs from calling threads to one worker thread through a deque guarded by a mutex. post()
 * appends and wakes the worker; run() takes the front job and calls it with the lock released, so
 * a job may itself post more.
 */
#include "ScrollingKit/SerialQueue.h"

#include <future>

namespace ScrollingKit {

// m_thread is declared last in the class, so the mutex, the deque and the flag exist before run()
// starts using them.
SerialQueue::SerialQueue(QString name)
    : m_name(std::move(name))
    , m_thread([this] { run(); })
{
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SerialQueue::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& job)
{
    std::promise<void> done;
    post([&] {
        job();
        done.set_value();
    });
    // On the queue's own thread this wait would never end: the worker would block here and never
    // reach the posted job.
    done.get_future().wait();
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_ending || !m_jobs.empty(); });
            // An empty deque here means m_ending is set. With jobs left, the loop goes on even
            // while ending.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace ScrollingKit
