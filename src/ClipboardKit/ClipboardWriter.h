#pragma once

#include "ClipboardKit/ClipboardHistory.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUuid>

#include <memory>

class ClipboardWatcher;

/// The app's one way of writing the pasteboard: its own writes, which carry its bundle identifier and are known
/// to the watcher by their change count, and entries of the history put back.
///
/// GUI thread only. Owned by the ClipboardHistory it was made for and destroyed with it; a copy back still waiting
/// in the history's queue then never runs. Throws nothing: a write the pasteboard refuses answers false, a copy
/// back that fails answers so and is logged.
class ClipboardWriter : public QObject {
public:
    ClipboardWriter(ClipboardHistory& history, ClipboardWatcher& watcher, Pasteboard::Pasteboard& pasteboard);

    /// See ClipboardHistory::writeToPasteboard.
    bool writeToPasteboard(const QList<PasteboardData>& representations);
    /// See ClipboardHistory::copyBack.
    QCoro::Task<ClipboardHistory::CopyResult> copyBack(ClipboardEntry entry, bool asPlainText);

private:
    QCoro::Task<> keepOwnWrite(ClipboardKind kind, QList<PasteboardData> representations);
    QCoro::Task<> copyBackJob(QUuid id, bool asPlainText, std::shared_ptr<ClipboardHistory::CopyResult> result);

    ClipboardHistory& m_history;
    ClipboardWatcher& m_watcher;
    Pasteboard::Pasteboard& m_pasteboard;
};
