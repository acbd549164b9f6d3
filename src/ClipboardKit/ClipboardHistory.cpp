#include "ClipboardKit/ClipboardHistory.h"

ClipboardHistory::ClipboardHistory(Pasteboard::Pasteboard& pasteboard, QString ownBundleID)
    : m_pasteboard(pasteboard)
    , m_ownBundleID(std::move(ownBundleID))
{
}

void ClipboardHistory::start()
{
    m_started = true;
}

bool ClipboardHistory::writeToPasteboard(const QList<PasteboardData>& representations)
{
    QList<Pasteboard::Representation> item;
    item.reserve(representations.size() + 1);
    for (const auto& representation : representations)
        item.append({ representation.type, representation.data });
    item.append({ markerType, m_ownBundleID.toUtf8() });

    m_pasteboard.clearContents();
    if (!m_pasteboard.writeItem(item))
        return false;
    m_lastOwnChangeCount = m_pasteboard.changeCount();
    return true;
}
