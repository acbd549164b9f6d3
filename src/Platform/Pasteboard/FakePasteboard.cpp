/*
 * Holds a pasteboard in memory: m_copy has the items and m_text their plain text, and a write,
 * copy or clear replaces both under m_mutex. Each accepted change raises m_changeCount, while
 * m_writeCount leaves out copy and clearContents. openContents gives a reader a snapshot of
 * m_copy, and its reads report back into m_requested.
 */
#include "Platform/Pasteboard/FakePasteboard.h"

namespace Pasteboard {

void FakePasteboard::clearContents()
{
    std::lock_guard lock(m_mutex);
    m_text.reset();
    m_copy = {};
    ++m_clearCount;
    ++m_changeCount;
}

bool FakePasteboard::writeString(const QString& text)
{
    if (m_failsWrites)
        return false;
    std::lock_guard lock(m_mutex);
    m_text = text;
    m_copy = FakeCopy { { { { plainTextType, text.toUtf8() } } }, {}, {}, false };
    ++m_changeCount;
    ++m_writeCount;
    return true;
}

std::optional<QString> FakePasteboard::readString() const
{
    std::lock_guard lock(m_mutex);
    return m_text;
}

bool FakePasteboard::writeItem(const QList<Representation>& representations)
{
    return writeItems({ representations });
}

bool FakePasteboard::writeItems(const QList<QList<Representation>>& items)
{
    // A refused write returns before anything is touched, so the old contents and both counters
    // stay as they were.
    if (m_failsWrites || items.isEmpty() || items.first().isEmpty())
        return false;
    std::lock_guard lock(m_mutex);
    m_copy = FakeCopy { items, {}, {}, false };
    m_text.reset();
    for (const auto& representation : items.first()) {
        if (representation.type == plainTextType)
            m_text = QString::fromUtf8(representation.data);
    }
    ++m_changeCount;
    ++m_writeCount;
    return true;
}

std::optional<QByteArray> FakePasteboard::readData(const QString& type) const
{
    std::lock_guard lock(m_mutex);
    if (!m_copy.items.isEmpty()) {
        for (const auto& representation : m_copy.items.first()) {
            if (representation.type == type)
                return representation.data;
        }
    }
    // Needed when the first item has no text: after a copy of a png item and then a text item "a",
    // m_text is "a".
    if (type == plainTextType && m_text)
        return m_text->toUtf8();
    return std::nullopt;
}

QList<Representation> FakePasteboard::item() const
{
    std::lock_guard lock(m_mutex);
    return m_copy.items.isEmpty() ? QList<Representation>() : m_copy.items.first();
}

QList<QList<Representation>> FakePasteboard::items() const
{
    std::lock_guard lock(m_mutex);
    return m_copy.items;
}

void FakePasteboard::copy(FakeCopy copy)
{
    std::lock_guard lock(m_mutex);
    m_text.reset();
    // m_text must be taken from the items before copy is moved from below. The first plain text
    // found in any item wins.
    for (const auto& item : copy.items) {
        for (const auto& representation : item) {
            if (representation.type == plainTextType && !m_text)
                m_text = QString::fromUtf8(representation.data);
        }
    }
    m_copy = std::move(copy);
    ++m_changeCount;
}

QStringList FakePasteboard::requestedTypes() const
{
    std::lock_guard lock(m_mutex);
    return m_requested;
}

std::unique_ptr<Contents> FakePasteboard::openContents() const
{
    std::lock_guard lock(m_mutex);
    if (m_copy.timesOut)
        throw ReadTimedOut();
    // The lambda keeps this, so the Contents must not be read once the pasteboard is gone. onData
    // runs outside m_mutex and may therefore call copy during a read.
    return fixedContents(m_copy.items, m_copy.types, m_copy.owner, onData, [this](const QString& type) {
        std::lock_guard lock(m_mutex);
        m_requested.append(type);
    });
}

} // namespace Pasteboard
