#include "RecordingKit/RecordingQueue.h"

#include <QMetaObject>
#include <QThread>

RecordingQueue::RecordingQueue(const QString& label)
    : RecordingQueue(label, true)
{
}

RecordingQueue::RecordingQueue(const QString& label, bool ownThread)
    : m_label(label)
    , m_context(std::make_unique<QObject>())
{
    if (!ownThread)
        return;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(label);
    m_context->moveToThread(m_thread.get());
    m_thread->start(QThread::TimeCriticalPriority);
}

std::shared_ptr<RecordingQueue> RecordingQueue::onCurrentThread(const QString& label)
{
    return std::shared_ptr<RecordingQueue>(new RecordingQueue(label, false));
}

RecordingQueue::~RecordingQueue()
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
    if (QThread::currentThread() == thread) {
        // The last owner let go on the queue itself: the thread ends once the running job returns.
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        return;
    }
    thread->wait();
    delete thread;
}

bool RecordingQueue::isCurrent() const
{
    return QThread::currentThread() == (m_thread ? m_thread.get() : m_context->thread());
}

void RecordingQueue::post(std::function<void()> job) const
{
    QMetaObject::invokeMethod(m_context.get(), std::move(job), Qt::QueuedConnection);
}
