// Keeping a copy, whether the watcher read it or the app wrote it: handing it to the archive and taking its answer
// into the list.
#include "ClipboardKit/ClipboardHistory.h"

#include "CoreKit/ByteCount.h"

#include <QPointer>

// Gives only the reason, worded to follow "skipped, " in the line that keepSnapshot() logs.
QString ClipboardHistory::logText(const ClipboardIngestSkip& skip)
{
    switch (skip.kind()) {
    case ClipboardIngestSkip::Case::tooLarge:
        return formatByteCount(skip.storedSize()) + QStringLiteral(" on disk, over its limit");
    case ClipboardIngestSkip::Case::failed:
        return QStringLiteral("failed: ") + skip.message();
    case ClipboardIngestSkip::Case::noFiles:
        return QStringLiteral("its files can't be found");
    }
    return {};
}

// The archive decides what becomes of the copy, and its answer is acted on only after the wait.
// The list and the status may both have changed by then, so each branch that touches the list
// looks at them anew.
QCoro::Task<> ClipboardHistory::keepSnapshot(
    PasteboardSnapshot snapshot, std::optional<QString> source, bool isFromVantorelle)
{
    QPointer<ClipboardHistory> self(this);
    // The hashes of the whole list go along, so that the archive can tell a repeated copy from a
    // new one.
    QSet<QString> knownHashes;
    for (const ClipboardEntry& entry : std::as_const(m_entries))
        knownHashes.insert(entry.contentHash);
    const QString types = PasteboardReader::typesDescription(snapshot);
    auto ingesting = m_archive->ingest(snapshot, source, isFromVantorelle, std::move(knownHashes), now());
    const ClipboardIngest answer = co_await ingesting;
    if (!self)
        co_return;

    switch (answer.kind()) {
    case ClipboardIngest::Case::added: {
        const ClipboardEntry& entry = answer.entry();
        if (m_status.kind() != Status::Case::ready) {
            // Turned off while the copy was being stored: nothing of it may stay behind.
            auto removing = m_archive->removeBlobs(entry.blobIDs());
            co_await removing;
            co_return;
        }
        QList<ClipboardEntry> entries = m_entries;
        // The newest entry goes first; the menu's thumbnails and the search for unread images both
        // rely on this order.
        entries.prepend(entry);
        setEntries(std::move(entries));
        log(QStringLiteral("Clipboard: kept ") + entry.kind.rawValue() + QStringLiteral(", ")
            + formatByteCount(entry.storedSize) + QStringLiteral(" on disk, from ")
            + source.value_or(QStringLiteral("an unknown app")) + QStringLiteral(", types ") + types);
        const bool isImage = entry.kind == ClipboardKind::image;
        auto sweeping = sweepLimits();
        co_await sweeping;
        if (!self)
            co_return;
        refreshThumbnails();
        // Does nothing while a pass is running. That pass searches the list from the top after
        // each image, so it comes to this one by itself.
        if (isImage)
            m_textPass->start();
        break;
    }
    case ClipboardIngest::Case::duplicate: {
        const auto found = std::find_if(m_entries.cbegin(), m_entries.cend(),
            [&](const ClipboardEntry& entry) { return entry.contentHash == answer.contentHash(); });
        // The entry that made the copy a duplicate may have been deleted during the wait; then
        // there is nothing to move up.
        if (found == m_entries.cend() || m_status.kind() != Status::Case::ready)
            co_return;
        // Copied out first, because moveToTop() changes the list that `found` points into.
        const ClipboardKind kind = found->kind;
        moveToTop(found - m_entries.cbegin());
        log(QStringLiteral("Clipboard: copied again, moved up (") + kind.rawValue() + QLatin1Char(')'));
        auto saving = saveArchive();
        co_await saving;
        // The entry may have come from far down the list, without a thumbnail loaded, and now
        // stands among the first.
        if (self)
            refreshThumbnails();
        break;
    }
    case ClipboardIngest::Case::skipped:
        log(QStringLiteral("Clipboard: skipped, ") + logText(answer.skip()) + QStringLiteral(", types ") + types);
        break;
    }
}
