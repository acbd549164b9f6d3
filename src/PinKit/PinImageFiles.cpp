/*
 * Writes pin images in two steps, so that the slow staging runs without the lock and the quick
 * commit runs under it. want hands out a ticket, and write checks it before staging and again
 * before committing. forget and setKeeping take the same lock and drop tickets, which turns a
 * write under way into one that is thrown away.
 */
#include "PinKit/PinImageFiles.h"

#include <QFile>

#include <exception>

PinImageFiles::PinImageFiles(PinStore store, bool keeping, Stage stage)
    : m_store(std::move(store))
    , m_stage(stage ? std::move(stage) : Stage([](const PinStore& store, const QImage& image, const QUuid& id,
                                                   double scale) { return store.stageImage(image, id, scale); }))
    , m_keeping(keeping)
{
}

quint64 PinImageFiles::want(const QUuid& id)
{
    const std::lock_guard lock(m_mutex);
    m_failed.erase(id);
    // A newer ticket replaces the older: after tickets 1 and 2 for one pin, the write holding 1 no
    // longer commits.
    return m_wanted[id] = m_nextTicket++;
}

void PinImageFiles::write(const QUuid& id, quint64 ticket, const QImage& image, double scale)
{
    // Reads shared state, so m_mutex must be held when it is called.
    const auto isCurrent = [&] {
        const auto it = m_wanted.find(id);
        return m_keeping && it != m_wanted.end() && it->second == ticket;
    };
    {
        const std::lock_guard lock(m_mutex);
        if (!isCurrent())
            return;
        ++m_underWay;
    }
    // The slow part, encoding and flushing, runs without the lock: closes and other writes go on meanwhile.
    QString staged;
    std::exception_ptr error;
    try {
        staged = m_stage(m_store, image, id, scale);
    } catch (...) {
        error = std::current_exception();
    }
    bool committed = false;
    {
        const std::lock_guard lock(m_mutex);
        // Counted down before the check below, so that the last write to end sees zero.
        --m_underWay;
        if (!isCurrent()) {
            // Closed, or keeping stopped, while the file was written: it never takes the image's name.
            if (!staged.isEmpty())
                QFile::remove(staged);
            // A write of a folder no longer kept may have made it again.
            if (!m_keeping && m_underWay == 0)
                m_store.deleteAll();
            // A staging error is dropped here too, since the image is no longer wanted.
            return;
        }
        if (!error) {
            try {
                m_store.commitImage(staged, id);
                committed = true;
            } catch (...) {
                error = std::current_exception();
            }
        }
        if (error)
            m_failed.insert(id);
    }
    if (committed)
        m_store.syncFolder();
    if (error)
        std::rethrow_exception(error);
}

void PinImageFiles::forget(const QUuid& id)
{
    const std::lock_guard lock(m_mutex);
    m_wanted.erase(id);
    m_failed.erase(id);
    if (m_keeping)
        m_store.deleteImage(id);
}

void PinImageFiles::setKeeping(bool keeping)
{
    const std::lock_guard lock(m_mutex);
    m_keeping = keeping;
    if (keeping)
        return;
    // Without their tickets, writes under way can't commit even if keeping is turned on again
    // before they end.
    m_wanted.clear();
    m_failed.clear();
    m_store.deleteAll();
}

bool PinImageFiles::isWanted(const QUuid& id) const
{
    const std::lock_guard lock(m_mutex);
    return m_wanted.count(id) > 0;
}

bool PinImageFiles::hasFailed(const QUuid& id) const
{
    const std::lock_guard lock(m_mutex);
    return m_failed.count(id) > 0;
}

int PinImageFiles::writesUnderWay() const
{
    const std::lock_guard lock(m_mutex);
    return m_underWay;
}
