// Keeping copies: the poll, the read of one copy off the GUI thread, and handing it to the archive.
#include "ClipboardKit/ClipboardHistory.h"

#include "CoreKit/ByteCount.h"
#include "Platform/Async/Run.h"

#include <QPointer>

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

void ClipboardHistory::startTimer()
{
    stopTimer();
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(pollInterval);
    m_timer->setTimerType(Qt::CoarseTimer);
    connect(m_timer.get(), &QTimer::timeout, this, &ClipboardHistory::poll);
    m_timer->start();
}

void ClipboardHistory::stopTimer()
{
    m_timer.reset();
}

void ClipboardHistory::poll()
{
    const ClipboardDate current = now();
    ClipboardSettings settings = m_settings->settings();
    if (settings.pausedUntil && !(*settings.pausedUntil > current)) {
        settings.pausedUntil.reset();
        m_settings->storeSettings(settings);
        log(QStringLiteral("Clipboard: pause over"));
    }
    if (current - m_lastLimitsCheck > limitsSweepInterval)
        scheduleLimitsSweep();

    const qint64 changeCount = m_pasteboard.changeCount();
    if (changeCount == m_lastChangeCount)
        return;
    m_lastChangeCount = changeCount;
    if (m_ownChangeCount && *m_ownChangeCount == changeCount)
        return;
    // The change is consumed either way: a copy made while paused is never kept later.
    if (!isKeeping())
        return;
    if (!m_canRead()) {
        if (!m_isReadingBlocked) {
            log(QStringLiteral("Clipboard: the system would ask before each read; nothing is kept"));
            setReadingBlocked(true);
        }
        return;
    }
    setReadingBlocked(false);
    // The app in front now, not when the read's turn comes: by then the user may have switched.
    std::optional<QString> frontApp = m_frontmostApp();
    enqueue([this, changeCount, frontApp] { return readPasteboard(changeCount, frontApp); });
}

QCoro::Task<> ClipboardHistory::readPasteboard(qint64 changeCount, std::optional<QString> frontApp)
{
    QPointer<ClipboardHistory> self(this);
    const Pasteboard::Pasteboard* pasteboard = &m_pasteboard;
    auto reading
        = Async::onWorker([pasteboard, changeCount] { return PasteboardReader::read(*pasteboard, changeCount); });
    PasteboardRead result = co_await reading;
    if (!self || !isKeeping())
        co_return;
    if (const auto* skip = std::get_if<PasteboardSkip>(&result)) {
        log(QStringLiteral("Clipboard: skipped, ") + skip->logText());
        co_return;
    }
    PasteboardSnapshot snapshot = std::get<PasteboardSnapshot>(std::move(result));
    const std::optional<QString> source = snapshot.sourceBundleID ? snapshot.sourceBundleID : frontApp;
    if (source && m_settings->settings().excludedApps.contains(*source)) {
        log(QStringLiteral("Clipboard: skipped, from an excluded app (") + *source + QStringLiteral("), types ")
            + PasteboardReader::typesDescription(snapshot));
        co_return;
    }
    const bool isFromVantorelle = source == m_ownBundleID;
    auto keeping = keepSnapshot(std::move(snapshot), source, isFromVantorelle);
    co_await keeping;
}

QCoro::Task<> ClipboardHistory::keepSnapshot(
    PasteboardSnapshot snapshot, std::optional<QString> source, bool isFromVantorelle)
{
    QPointer<ClipboardHistory> self(this);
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
        if (isImage)
            startReading();
        break;
    }
    case ClipboardIngest::Case::duplicate: {
        const auto found = std::find_if(m_entries.cbegin(), m_entries.cend(),
            [&](const ClipboardEntry& entry) { return entry.contentHash == answer.contentHash(); });
        if (found == m_entries.cend() || m_status.kind() != Status::Case::ready)
            co_return;
        const ClipboardKind kind = found->kind;
        moveToTop(found - m_entries.cbegin());
        log(QStringLiteral("Clipboard: copied again, moved up (") + kind.rawValue() + QLatin1Char(')'));
        auto saving = saveArchive();
        co_await saving;
        if (self)
            refreshThumbnails();
        break;
    }
    case ClipboardIngest::Case::skipped:
        log(QStringLiteral("Clipboard: skipped, ") + logText(answer.skip()) + QStringLiteral(", types ") + types);
        break;
    }
}
