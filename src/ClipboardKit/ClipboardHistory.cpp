/*
 * Runs the clipboard history as a state machine driven by the settings, with its work done by
 * coroutine jobs that one runner takes from a queue in turn. Turning on queues an open, which
 * publishes the stored list, sweeps the limits, saves, and then starts the watcher and the image
 * text pass. Turning off changes the status at once and queues the erase behind the jobs already
 * waiting. Code that resumes after an await checks a QPointer before touching members, since the
 * object may be gone by then. A failed save is remembered and repeated with growing waits until a
 * write succeeds or the history is erased.
 */
#include "ClipboardKit/ClipboardHistory.h"

#include "ClipboardKit/ClipboardLimits.h"
#include "ClipboardKit/ClipboardWatcher.h"
#include "ClipboardKit/ClipboardWriter.h"
#include "CoreKit/ByteCount.h"
#include "CoreKit/Log.h"
#include "Platform/Files/FileOperations.h"

#include <QCoroFuture>
#include <QPointer>
#include <QPromise>

#include <algorithm>

namespace {

// Only exactly 1 takes the singular, so an empty history reads "0 entries".
QString countOfEntries(qsizetype count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" entry") : QStringLiteral(" entries"));
}

// A job without work, which settle queues as a marker.
QCoro::Task<> nothing()
{
    co_return;
}

// Keeps the job and its promise in its parameters: a lambda's captures would be gone before the job resumes.
QCoro::Task<> runJob(std::function<QCoro::Task<>()> job, std::shared_ptr<QPromise<void>> done)
{
    try {
        auto task = job();
        co_await task;
    } catch (...) {
        // The exception ends here: runJobs has no handler of its own, so one that got through
        // would end the runner and leave the later jobs waiting.
        Log::app().error(QStringLiteral("Clipboard job failed: %1").arg(ClipboardArchive::describe(std::current_exception())));
    }
    // Reached after a failure too, so the future tells that the job has run, not that it
    // succeeded.
    done->finish();
}

} // namespace

// The writer is handed the watcher, so the watcher must stay declared before it in the class:
// members are built in the order of declaration, not of this list.
ClipboardHistory::ClipboardHistory(ClipboardSettingsStore& settings, ClipboardStore store,
    std::shared_ptr<const ClipboardKeyProviding> keyProvider, Pasteboard::Pasteboard& pasteboard,
    std::function<bool()> canRead, std::function<std::optional<QString>()> frontmostApp, QString ownBundleID,
    QObject* parent)
    : QObject(parent)
    , m_settings(&settings)
    , m_pasteboard(pasteboard)
    , m_archive(std::make_unique<ClipboardArchive>(std::move(store), std::move(keyProvider)))
    , m_ownBundleID(std::move(ownBundleID))
    , m_watcher(std::make_unique<ClipboardWatcher>(*this, pasteboard, std::move(canRead), std::move(frontmostApp)))
    , m_textPass(std::make_unique<ClipboardImageTextPass>(*this))
    , m_writer(std::make_unique<ClipboardWriter>(*this, *m_watcher, pasteboard))
{
}

// The three parts are built before the body sets m_settings and m_archive, so their constructors
// must not use either through the history they are given.
ClipboardHistory::ClipboardHistory(Pasteboard::Pasteboard& pasteboard, QString ownBundleID)
    : QObject(nullptr)
    , m_ownedSettings(std::make_unique<ClipboardSettingsStore>(ClipboardSettings {}))
    , m_pasteboard(pasteboard)
    , m_ownBundleID(std::move(ownBundleID))
    , m_watcher(std::make_unique<ClipboardWatcher>(*this, pasteboard, nullptr, nullptr))
    , m_textPass(std::make_unique<ClipboardImageTextPass>(*this))
    , m_writer(std::make_unique<ClipboardWriter>(*this, *m_watcher, pasteboard))
{
    m_settings = m_ownedSettings.get();
    // Never opened: its settings stay off.
    m_archive = std::make_unique<ClipboardArchive>(ClipboardStore {}, std::make_shared<EphemeralClipboardKey>(Crypto::SymmetricKey(QByteArray())));
}

ClipboardHistory::~ClipboardHistory()
{
    m_watcher->stop();
    // Jobs still waiting are dropped; their futures finish as cancelled.
    m_jobs.clear();
}

void ClipboardHistory::setImageReader(std::shared_ptr<ClipboardImageReading> reader)
{
    m_textPass->setReader(std::move(reader));
    // The reader has to be in place first, because a start without one does nothing. If the
    // history isn't ready yet, openArchive starts the pass at its end.
    m_textPass->start();
}

void ClipboardHistory::startReading()
{
    m_textPass->start();
}

bool ClipboardHistory::isReading() const
{
    return m_textPass->isRunning();
}

quint64 ClipboardHistory::readingGeneration() const
{
    return m_textPass->generation();
}

void ClipboardHistory::startTimer()
{
    m_watcher->start();
}

bool ClipboardHistory::isPolling() const
{
    return m_watcher->isPolling();
}

void ClipboardHistory::poll()
{
    m_watcher->poll();
}

bool ClipboardHistory::writeToPasteboard(const QList<PasteboardData>& representations)
{
    return m_writer->writeToPasteboard(representations);
}

QCoro::Task<ClipboardHistory::CopyResult> ClipboardHistory::copyBack(ClipboardEntry entry, bool asPlainText)
{
    return m_writer->copyBack(std::move(entry), asPlainText);
}

// MARK: - Observable state

void ClipboardHistory::setEntries(QList<ClipboardEntry> entries)
{
    if (entries == m_entries)
        return;
    // Replaced before the signal, so that a slot calling entries() sees the new list.
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
}

void ClipboardHistory::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = std::move(status);
    Q_EMIT statusChanged();
}

void ClipboardHistory::setThumbnails(QHash<QUuid, QImage> thumbnails)
{
    // Images are not compared: only empty over empty stays silent. A caller that may have changed
    // nothing checks that itself, as sweepLimits does.
    if (thumbnails.isEmpty() && m_thumbnails.isEmpty())
        return;
    m_thumbnails = std::move(thumbnails);
    Q_EMIT thumbnailsChanged();
}

void ClipboardHistory::setReadingBlocked(bool blocked)
{
    if (blocked == m_isReadingBlocked)
        return;
    m_isReadingBlocked = blocked;
    Q_EMIT isReadingBlockedChanged();
}

void ClipboardHistory::setIndexSize(qint64 size)
{
    if (size == m_indexSize)
        return;
    m_indexSize = size;
    Q_EMIT indexSizeChanged();
}

bool ClipboardHistory::isKeeping() const
{
    return m_status.kind() == Status::Case::ready && m_settings->settings().isEnabled && !isPaused();
}

bool ClipboardHistory::isPaused() const
{
    return m_settings->settings().isPaused(now());
}

qint64 ClipboardHistory::diskUsage() const
{
    // With an index of 4096 bytes and two entries of 1000 and 500 bytes the total is 5596.
    qint64 total = m_indexSize;
    for (const ClipboardEntry& entry : m_entries)
        total += entry.storedSize;
    return total;
}

// MARK: - Job queue

QFuture<void> ClipboardHistory::enqueue(std::function<QCoro::Task<>()> job)
{
    // Shared, because std::function needs a copyable callable and a QPromise can only be moved.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    m_jobs.push_back([job = std::move(job), done]() { return runJob(job, done); });
    // The flag goes up when the runner is scheduled, not when it begins: three jobs queued in one
    // turn of the event loop get one runner, which takes them in order. A second runner would let
    // two jobs overlap.
    if (!m_isRunningJobs) {
        m_isRunningJobs = true;
        // Jobs never run inside the call that queues them: callers return at once, as the queue promises.
        QMetaObject::invokeMethod(
            this, [this] { auto running = runJobs(); Q_UNUSED(running); }, Qt::QueuedConnection);
    }
    return future;
}

QCoro::Task<> ClipboardHistory::runJobs()
{
    QPointer<ClipboardHistory> self(this);
    while (self && !m_jobs.empty()) {
        // Taken off the queue before it runs, so jobs added meanwhile simply line up behind it.
        // The local copy keeps the callable alive until its coroutine has finished.
        std::function<QCoro::Task<>()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        auto task = job();
        co_await task;
    }
    // Nothing suspends between the loop's last look at the queue and this reset, so on this one
    // thread no job can slip in between and be left without a runner.
    if (self)
        m_isRunningJobs = false;
}

// Works because the queue is serial: once the empty job has run, all those before it have too. A
// job must not await this itself, since the marker would wait behind that very job.
QCoro::Task<> ClipboardHistory::settle()
{
    QFuture<void> done = enqueue([] { return nothing(); });
    co_await done;
}

// MARK: - Following the settings

void ClipboardHistory::start()
{
    if (m_isStarted)
        return;
    m_isStarted = true;
    // A change is applied later, on its own turn of the event loop: the store may be in the middle of its own
    // change when it tells us.
    connect(m_settings, &ClipboardSettingsStore::changed, this,
        [this] { QMetaObject::invokeMethod(this, &ClipboardHistory::applySettings, Qt::QueuedConnection); });
    // The settings already in place send no change signal, so they are applied here directly.
    applySettings();
}

void ClipboardHistory::applySettings()
{
    // Read when the call runs, not when the change was signalled, so after several quick changes
    // the latest value counts.
    const bool wantedOn = m_settings->settings().isEnabled;
    switch (m_status.kind()) {
    case Status::Case::ready:
        if (wantedOn) {
            // The limits may have been lowered, so entries that were within them can now be over.
            scheduleLimitsSweep();
            refreshThumbnails();
        } else {
            turnOff();
        }
        break;
    case Status::Case::off:
        if (wantedOn) {
            // Set before the job is queued, so a further settings change finds the history opening
            // and doesn't ask for a second open.
            setStatus(Status::opening());
            // On, off and on again queues open 1, an erase and open 2. When open 1 finishes the
            // status is opening once more, and only the number, 1 against 2, shows that its result
            // is stale.
            const quint64 generation = ++m_openGeneration;
            enqueue([this, generation] { return openArchive(generation); });
        }
        break;
    case Status::Case::opening:
        if (!wantedOn)
            turnOff();
        break;
    case Status::Case::unavailable:
        // A failed open is tried again only after the history was turned off and on.
        if (!wantedOn) {
            // Set directly rather than through turnOff, which would queue an erase and delete the
            // files that couldn't be opened.
            setStatus(Status::off());
            log(QStringLiteral("Clipboard: turned off; the history that couldn't be opened is left on disk"));
        }
        break;
    }
}

QCoro::Task<> ClipboardHistory::openArchive(quint64 generation)
{
    QPointer<ClipboardHistory> self(this);
    std::optional<ClipboardArchive::Opened> opened;
    std::exception_ptr error;
    try {
        auto opening = m_archive->open();
        opened = co_await opening;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    // An open that the history was turned off (and maybe on again) after asking for is stale: the queued turn-off
    // deleted what it opened, and a newer open decides the status.
    const bool current = generation == m_openGeneration && m_status.kind() == Status::Case::opening;
    if (error) {
        const QString text = ClipboardArchive::describe(error);
        if (current)
            setStatus(Status::unavailable(text));
        // Logged for a stale open as well, though only a current one may change the status.
        log(QStringLiteral("Clipboard: couldn't open the history: ") + text);
        co_return;
    }
    if (!current)
        co_return;

    // The history is stored newest first already; sorting it anyway would copy the whole list away from the
    // archive's own copy of it, which it otherwise shares until the next change.
    const auto newerFirst = [](const ClipboardEntry& a, const ClipboardEntry& b) { return a.lastCopied > b.lastCopied; };
    if (!std::is_sorted(opened->entries.cbegin(), opened->entries.cend(), newerFirst))
        std::stable_sort(opened->entries.begin(), opened->entries.end(), newerFirst);
    setEntries(std::move(opened->entries));
    // Everything just opened came from disk, so it all counts as stored and unsavedCount starts at
    // 0.
    m_storedIDs.clear();
    for (const ClipboardEntry& entry : std::as_const(m_entries))
        m_storedIDs.insert(entry.id);
    setIndexSize(m_archive->store().indexSize());
    // What is on the pasteboard now was there before the open; a copy made from here on, while the sweep below
    // still awaits the disk, is the user's and is read at the first tick.
    m_watcher->markSeen(m_pasteboard.changeCount());
    // Must come before the sweep: saveArchive returns without writing unless the status is ready.
    setStatus(Status::ready());
    QString line = QStringLiteral("Clipboard: opened, ") + countOfEntries(m_entries.size()) + QStringLiteral(", ")
        + formatByteCount(diskUsage());
    if (opened->discarded)
        line += QStringLiteral("; the old history couldn't be read and was kept as ") + opened->setAside.join(QStringLiteral(", "));
    else if (!opened->setAside.isEmpty())
        line += QStringLiteral("; the journal couldn't be read from a damaged record on and was kept as ")
            + opened->setAside.join(QStringLiteral(", "));
    if (opened->strayCount > 0)
        line += QStringLiteral("; %1 stray file(s) deleted").arg(opened->strayCount);
    if (opened->writeFailure) {
        line += QStringLiteral("; its journal stays, it couldn't be folded into the index: ")
            + ClipboardArchive::describe(opened->writeFailure);
    }
    log(line);
    if (!opened->setAside.isEmpty())
        Q_EMIT unreadableFilesSetAside(opened->setAside);

    // Awaited directly, not queued: this is already a job, and waiting for another one behind it
    // would never end. Thumbnails follow the sweep, so none is loaded for an entry it deletes.
    auto sweeping = sweepLimits();
    co_await sweeping;
    if (!self)
        co_return;
    refreshThumbnails();
    m_watcher->start();
    m_textPass->start();
}

void ClipboardHistory::turnOff()
{
    m_watcher->stop();
    m_textPass->cancel();
    // Changed at once while the erase still waits its turn: a save queued ahead of it then writes
    // nothing, and an open still running finds itself no longer current.
    setStatus(Status::off());
    enqueue([this] { return eraseJob(QStringLiteral("turned off")); });
}

QCoro::Task<> ClipboardHistory::eraseJob(QString done)
{
    QPointer<ClipboardHistory> self(this);
    // Counted before the list is emptied, for the log line at the end. If the erase throws, that
    // line is skipped and runJob logs the error instead.
    const qsizetype count = m_entries.size();
    setEntries({});
    setThumbnails({});
    setIndexSize(0);
    m_storedIDs.clear();
    // With no entries left there is nothing to write again, so the timed tries stop as well.
    setWriteFailure(std::nullopt);
    auto erasing = m_archive->erase();
    co_await erasing;
    if (self)
        log(QStringLiteral("Clipboard: ") + done + QStringLiteral(", ") + countOfEntries(count) + QStringLiteral(" deleted"));
}

// MARK: - Limits and saving

void ClipboardHistory::scheduleLimitsSweep()
{
    if (m_status.kind() != Status::Case::ready)
        return;
    // Stamped when asked for and again when the job runs, so the time spent waiting in the queue
    // doesn't make the last check look older.
    m_lastLimitsCheck = now();
    enqueue([this] { return sweepLimits(); });
}

QCoro::Task<> ClipboardHistory::sweepLimits()
{
    QPointer<ClipboardHistory> self(this);
    const ClipboardDate current = now();
    m_lastLimitsCheck = current;
    const QSet<QUuid> doomed = ClipboardLimits(m_settings->settings()).entriesToDelete(m_entries, current);
    // A sweep that deletes nothing still saves the list, which also gives an earlier failed write
    // another chance.
    if (doomed.isEmpty()) {
        auto saving = saveArchive();
        co_await saving;
        co_return;
    }
    QList<ClipboardEntry> kept;
    QList<QUuid> blobs;
    qsizetype removed = 0;
    QHash<QUuid, QImage> thumbnails = m_thumbnails;
    // Walks the list in order, so what is kept stays newest first without sorting.
    for (const ClipboardEntry& entry : std::as_const(m_entries)) {
        if (doomed.contains(entry.id)) {
            ++removed;
            blobs += entry.blobIDs();
            thumbnails.remove(entry.id);
        } else {
            kept.append(entry);
        }
    }
    setEntries(std::move(kept));
    // Thumbnails were only taken out of the copy, so an equal size means that none was removed and
    // no signal is due.
    if (thumbnails.size() != m_thumbnails.size())
        setThumbnails(std::move(thumbnails));
    // The blob files go before the index that named them is rewritten.
    auto removing = m_archive->removeBlobs(blobs);
    co_await removing;
    if (!self)
        co_return;
    log(QStringLiteral("Clipboard: ") + countOfEntries(removed) + QStringLiteral(" over the limits deleted"));
    auto saving = saveArchive();
    co_await saving;
}

QCoro::Task<> ClipboardHistory::saveArchive(bool isRetry)
{
    if (m_status.kind() != Status::Case::ready)
        co_return;
    QPointer<ClipboardHistory> self(this);
    // Held through the await, so that noteWritten marks exactly the list handed to the archive.
    const QList<ClipboardEntry> entries = m_entries;
    std::optional<qint64> size;
    std::exception_ptr failure;
    try {
        auto saving = m_archive->save(entries);
        size = co_await saving;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (size) {
        setIndexSize(*size);
        noteWritten(entries);
    } else {
        noteWriteFailure(failure, isRetry);
    }
}

// MARK: - Writes that fail

void ClipboardHistory::setWriteFailure(std::optional<WriteFailure> failure)
{
    // Equality looks at the reason and the unsaved count alone. A repeated failure that matches in
    // both keeps the older error and description and signals nothing.
    if (failure == m_writeFailure)
        return;
    m_writeFailure = std::move(failure);
    Q_EMIT writeFailureChanged();
}

qsizetype ClipboardHistory::unsavedCount() const
{
    // Goes by id only: with 5 entries of which 3 ids are stored the answer is 2, and a stored
    // entry that merely moved to the top is not counted.
    return std::count_if(m_entries.cbegin(), m_entries.cend(),
        [this](const ClipboardEntry& entry) { return !m_storedIDs.contains(entry.id); });
}

void ClipboardHistory::noteWritten(const QList<ClipboardEntry>& saved)
{
    // Has to be counted before the set is rebuilt below, after which it would come to 0.
    // Rebuilding, rather than adding, also drops the ids of deleted entries.
    const qsizetype newlyStored = std::count_if(
        saved.cbegin(), saved.cend(), [this](const ClipboardEntry& entry) { return !m_storedIDs.contains(entry.id); });
    m_storedIDs.clear();
    for (const ClipboardEntry& entry : saved)
        m_storedIDs.insert(entry.id);
    if (!m_writeFailure)
        return;
    log(newlyStored == 0 ? QStringLiteral("Clipboard: written again")
                         : QStringLiteral("Clipboard: written again, ") + countOfEntries(newlyStored)
                + QStringLiteral(" stored that couldn't be before"));
    setWriteFailure(std::nullopt);
}

void ClipboardHistory::noteWriteFailure(std::exception_ptr error, bool isRetry)
{
    const QString description = ClipboardArchive::describe(error);
    // A file error gives its reason without the file; any other exception keeps the full
    // description.
    QString reason = description;
    try {
        std::rethrow_exception(error);
    } catch (const Files::FileError& e) {
        reason = e.reason();
    } catch (...) {
    }
    const bool first = !m_writeFailure;
    // Each timed try that fails waits longer for the next, up to a minute: a disk that stays full is not hammered,
    // and one that has room again is written soon after.
    if (first)
        m_writeRetryDelay = firstWriteRetry;
    else if (isRetry)
        m_writeRetryDelay = std::min(m_writeRetryDelay * 2, longestWriteRetry);
    m_nextWriteRetry = now() + m_writeRetryDelay;
    const qsizetype unsaved = unsavedCount();
    // Said again only when the reason changes: the staging file named in the description is new at each try.
    if (first || m_writeFailure->reason != reason) {
        log(QStringLiteral("Clipboard: couldn't write the history: ") + description + QStringLiteral("; ")
            + countOfEntries(unsaved) + QStringLiteral(" not stored yet"));
    }
    setWriteFailure(WriteFailure { std::move(error), description, reason, unsaved });
}

void ClipboardHistory::retryWriteIfDue(ClipboardDate current)
{
    // The poll asks at each tick, so without the flag a retry waiting behind a long job would be
    // queued again and again.
    if (!m_writeFailure || m_isWriteRetryQueued)
        return;
    // A clock set back to before the failure counts as due: the wait would otherwise last that much longer.
    const ClipboardDate failedAt = m_nextWriteRetry + -m_writeRetryDelay;
    // A failure at second 100 with a delay of 5 is due at 105: a tick at 103 returns, one at 105
    // tries, and so does one at 40 after the clock was set back.
    if (current >= failedAt && current < m_nextWriteRetry)
        return;
    m_isWriteRetryQueued = true;
    enqueue([this] {
        m_isWriteRetryQueued = false;
        return saveArchive(true);
    });
}

void ClipboardHistory::saveBeforeQuit(std::chrono::milliseconds limit)
{
    if (!m_writeFailure || m_status.kind() != Status::Case::ready)
        return;
    std::optional<qint64> size;
    QString failure;
    try {
        // Blocks the caller instead of using the queue. An empty result means the time ran out,
        // while an exception means the write itself failed; both end in the last log line.
        size = m_archive->saveWaiting(m_entries, limit);
        if (!size)
            failure = QStringLiteral("no answer within %1 ms").arg(limit.count());
    } catch (...) {
        failure = ClipboardArchive::describe(std::current_exception());
    }
    if (size) {
        // unsavedCount has to be asked before the stored ids are replaced, or it would report 0.
        log(QStringLiteral("Clipboard: written at quit, ") + countOfEntries(unsavedCount())
            + QStringLiteral(" stored that couldn't be before"));
        m_storedIDs.clear();
        for (const ClipboardEntry& entry : std::as_const(m_entries))
            m_storedIDs.insert(entry.id);
        setWriteFailure(std::nullopt);
        return;
    }
    log(QStringLiteral("Clipboard: quitting with ") + countOfEntries(unsavedCount())
        + QStringLiteral(" not stored, the history couldn't be written: ") + failure);
}

// The index must lie within the list. Index 2 of A, B, C gives C, A, B, and the new date keeps the
// newest-first order true.
void ClipboardHistory::moveToTop(qsizetype index)
{
    // Works on a copy: setEntries compares with m_entries, so a change made in place would look
    // equal and send no signal.
    QList<ClipboardEntry> entries = m_entries;
    ClipboardEntry entry = entries.takeAt(index);
    entry.lastCopied = now();
    entries.prepend(std::move(entry));
    setEntries(std::move(entries));
}
