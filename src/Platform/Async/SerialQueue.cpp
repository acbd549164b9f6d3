/*
 * Runs jobs as queued events on a context object, in the thread that object belongs to. The public
 * constructor gives it a thread of its own, while `onCurrentThread` leaves it on the caller's. The
 * destructor ends an own thread with one last job.
 */
#include "Platform/Async/SerialQueue.h"

#include <future>

namespace Async {

SerialQueue::SerialQueue(const QString& label, QThread::Priority priority)
    : SerialQueue(label, std::optional(priority))
{
}

SerialQueue::SerialQueue(const QString& label, std::optional<QThread::Priority> ownThread)
    : m_label(label)
    , m_context(std::make_unique<QObject>())
{
    if (!ownThread)
        return;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(label);
    m_context->moveToThread(m_thread.get());
    m_thread->start(*ownThread);
}

std::shared_ptr<SerialQueue> SerialQueue::onCurrentThread(const QString& label)
{
    return std::shared_ptr<SerialQueue>(new SerialQueue(label, std::nullopt));
}

SerialQueue::~SerialQueue()
{
    if (!m_thread)
        return;
    // Queued after everything posted so far, so those jobs still run; the context dies on its own thread.
    QObject* context = m_context.release();
    QThread* thread = m_thread.release();
    QMetaObject::invokeMethod(
        context,
        [context] {
            delete context;
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // The last owner let go inside a job. Waiting here would be the thread waiting for itself, so
    // its object is deleted after it finishes.
    if (QThread::currentThread() == thread) {
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        return;
    }
    thread->wait();
    delete thread;
}

bool SerialQueue::isCurrent() const
{
    return QThread::currentThread() == (m_thread ? m_thread.get() : m_context->thread());
}

void SerialQueue::sync(const std::function<void()>& job) const
{
    // Capturing these locals by reference works because this call outlasts the job. On the queue's
    // own thread the job could not start until the wait ended.
    std::promise<void> done;
    post([&] {
        job();
        done.set_value();
    });
    done.get_future().wait();
}

void SerialQueue::drain() const
{
    sync([] {});
}

} // namespace Async
