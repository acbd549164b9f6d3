#pragma once

#include "Platform/Pasteboard/Pasteboard.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class ClipboardHistory;

/// Watches the general pasteboard for the history: polls its change count, tells the app's own writes from other
/// programs' copies, reads each new copy on a worker thread and hands it to the history to keep. Each poll also ends
/// a pause that is over, asks for the sweep of the limits once a minute and for a write that failed once its wait
/// is over.
///
/// GUI thread only; the pasteboard is read on a worker thread. Owned by the ClipboardHistory it was made for and
/// destroyed with it; it polls only between `start` and `stop`. Throws nothing: a copy that cannot be read is
/// logged as skipped.
class ClipboardWatcher : public QObject {
public:
    /// `canRead`: whether the pasteboard can be read without asking the user. `frontmostApp`: the desktop-entry id
    /// of the app in front, if any. A missing function answers yes, and no app.
    ClipboardWatcher(ClipboardHistory& history, Pasteboard::Pasteboard& pasteboard, std::function<bool()> canRead,
        std::function<std::optional<QString>()> frontmostApp);

    /// Starts polling twice a second (again from the start when it polls already).
    void start();
    void stop();
    bool isPolling() const { return m_timer != nullptr; }
    /// One run of the poll.
    void poll();

    /// The pasteboard's content at `changeCount` was there before now: it is never read.
    void markSeen(qint64 changeCount) { m_lastChangeCount = changeCount; }
    /// The app itself wrote the pasteboard at `changeCount`: the poll never takes it for another app's copy.
    void markOwnWrite(qint64 changeCount) { m_ownChangeCount = changeCount; }

    /// The interval of the poll.
    static constexpr std::chrono::milliseconds pollInterval { 500 };
    /// How often the poll sweeps the limits, in seconds.
    static constexpr double limitsSweepInterval = 60;

private:
    QCoro::Task<> readPasteboard(qint64 changeCount, std::optional<QString> frontApp);

    ClipboardHistory& m_history;
    Pasteboard::Pasteboard& m_pasteboard;
    std::function<bool()> m_canRead;
    std::function<std::optional<QString>()> m_frontmostApp;
    std::unique_ptr<QTimer> m_timer;
    qint64 m_lastChangeCount = 0;
    std::optional<qint64> m_ownChangeCount;
};
