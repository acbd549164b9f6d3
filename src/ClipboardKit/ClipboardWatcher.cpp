/*
 * Turns pasteboard changes into history entries. A timer runs the poll, which compares change
 * counts and, for a new one, queues a read with the history; the read runs on a worker, and its
 * result is kept or logged as skipped. The two remembered counts, last seen and own write, decide
 * which changes are passed over, so a write has to be marked before the next poll meets its count.
 */
#include "ClipboardKit/ClipboardWatcher.h"

#include "ClipboardKit/ClipboardHistory.h"
#include "ClipboardKit/PasteboardReader.h"
#include "Platform/Async/Run.h"

#include <QPointer>

ClipboardWatcher::ClipboardWatcher(ClipboardHistory& history, Pasteboard::Pasteboard& pasteboard,
    std::function<bool()> canRead, std::function<std::optional<QString>()> frontmostApp)
    : m_history(history)
    , m_pasteboard(pasteboard)
    , m_canRead(std::move(canRead))
    , m_frontmostApp(std::move(frontmostApp))
{
    // Filled in here so that the poll can call both without a test: calling an empty std::function
    // throws.
    if (!m_canRead)
        m_canRead = [] { return true; };
    if (!m_frontmostApp)
        m_frontmostApp = [] { return std::nullopt; };
}

void ClipboardWatcher::start()
{
    stop();
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(pollInterval);
    m_timer->setTimerType(Qt::CoarseTimer);
    connect(m_timer.get(), &QTimer::timeout, this, &ClipboardWatcher::poll);
    m_timer->start();
}

void ClipboardWatcher::stop()
{
    m_timer.reset();
}

void ClipboardWatcher::poll()
{
    ClipboardHistory& history = m_history;
    const ClipboardDate current = history.now();
    ClipboardSettings settings = history.settings().settings();
    // This upkeep comes before the change count is compared, since the returns below would skip it
    // while nothing is copied. A pause is over at its end time itself, not just after it.
    if (settings.pausedUntil && !(*settings.pausedUntil > current)) {
        settings.pausedUntil.reset();
        history.settings().storeSettings(settings);
        history.log(QStringLiteral("Clipboard: pause over"));
    }
    if (current - history.m_lastLimitsCheck > limitsSweepInterval)
        history.scheduleLimitsSweep();
    history.retryWriteIfDue(current);

    const qint64 changeCount = m_pasteboard.changeCount();
    if (changeCount == m_lastChangeCount)
        return;
    m_lastChangeCount = changeCount;
    if (m_ownChangeCount && *m_ownChangeCount == changeCount)
        return;
    // The change is consumed either way: a copy made while paused is never kept later.
    if (!history.isKeeping())
        return;
    // The state is tested first, so the message is logged for the first blocked copy and not again
    // for those that follow.
    if (!m_canRead()) {
        if (!history.isReadingBlocked()) {
            history.log(QStringLiteral("Clipboard: the system would ask before each read; nothing is kept"));
            history.setReadingBlocked(true);
        }
        return;
    }
    history.setReadingBlocked(false);
    // The app in front now, not when the read's turn comes: by then the user may have switched.
    std::optional<QString> frontApp = m_frontmostApp();
    history.enqueue([this, changeCount, frontApp] { return readPasteboard(changeCount, frontApp); });
}

QCoro::Task<> ClipboardWatcher::readPasteboard(qint64 changeCount, std::optional<QString> frontApp)
{
    // The watcher may be destroyed while the worker reads. The worker's function therefore holds
    // the pasteboard and not `this`, and the guard is tested before any member is used.
    QPointer<ClipboardWatcher> self(this);
    const Pasteboard::Pasteboard* pasteboard = &m_pasteboard;
    auto reading
        = Async::onWorker([pasteboard, changeCount] { return PasteboardReader::read(*pasteboard, changeCount); });
    PasteboardRead result = co_await reading;
    if (!self || !m_history.isKeeping())
        co_return;
    if (const auto* skip = std::get_if<PasteboardSkip>(&result)) {
        m_history.log(QStringLiteral("Clipboard: skipped, ") + skip->logText());
        co_return;
    }
    PasteboardSnapshot snapshot = std::get<PasteboardSnapshot>(std::move(result));
    // A source named by the copy itself goes before the app in front, for the exclusion as well as
    // for the entry.
    const std::optional<QString> source = snapshot.sourceBundleID ? snapshot.sourceBundleID : frontApp;
    if (source && m_history.settings().settings().excludedApps.contains(*source)) {
        m_history.log(QStringLiteral("Clipboard: skipped, from an excluded app (") + *source
            + QStringLiteral("), types ") + PasteboardReader::typesDescription(snapshot));
        co_return;
    }
    const bool isFromVantorelle = source == m_history.ownBundleID();
    auto keeping = m_history.keepSnapshot(std::move(snapshot), source, isFromVantorelle);
    co_await keeping;
}
