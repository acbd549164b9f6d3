#pragma once

#include "ClipboardKit/ClipboardArchive.h"
#include "ClipboardKit/ClipboardEntry.h"
#include "ClipboardKit/ClipboardImageTextPass.h"
#include "ClipboardKit/ClipboardIngest.h"
#include "ClipboardKit/ClipboardKey.h"
#include "ClipboardKit/ClipboardSettingsStore.h"
#include "ClipboardKit/ClipboardStore.h"
#include "ClipboardKit/PasteboardReader.h"
#include "ClipboardKit/PasteboardSnapshot.h"
#include "Platform/Pasteboard/Pasteboard.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class ClipboardWatcher;
class ClipboardWriter;

/// What the history panel's preview shows of one entry: the stored image bytes, a text, or the files still found.
class ClipboardPreviewContent {
public:
    enum class Case { image, text, files };

    static ClipboardPreviewContent image(QByteArray bytes) { return ClipboardPreviewContent(std::move(bytes)); }
    static ClipboardPreviewContent text(QString text) { return ClipboardPreviewContent(std::move(text)); }
    static ClipboardPreviewContent files(QList<QUrl> urls) { return ClipboardPreviewContent(std::move(urls)); }

    Case kind() const { return Case(m_value.index()); }
    const QByteArray& imageData() const { return std::get<QByteArray>(m_value); }
    const QString& textValue() const { return std::get<QString>(m_value); }
    const QList<QUrl>& fileURLs() const { return std::get<QList<QUrl>>(m_value); }

    friend bool operator==(const ClipboardPreviewContent&, const ClipboardPreviewContent&) = default;

private:
    template <typename T>
    explicit ClipboardPreviewContent(T value)
        : m_value(std::move(value))
    {
    }
    std::variant<QByteArray, QString, QList<QUrl>> m_value;
};

/// The clipboard history service: watches the general pasteboard, keeps each copy of another program in the
/// encrypted archive, follows the clipboard settings, and is the app's one way of writing the pasteboard, so that
/// every write the app makes carries the own-write marker and is known by its change count.
///
/// The facade of three parts it owns: the ClipboardWatcher polls and reads the pasteboard, the ClipboardWriter
/// writes it, and the ClipboardImageTextPass reads the text in images. The facade holds the observable state, follows
/// the settings, sweeps the limits and keeps each copy; every operation of it or its parts that touches the archive
/// or replaces the entry list runs as a job of its one serial queue, in the order asked.
///
/// GUI thread only; the pasteboard is read on a worker thread and the archive on its own executor. Created once by
/// the composition root; jobs still queued when it is destroyed never run. Throws nothing: failures of the archive
/// become the status, an answer or a log line.
class ClipboardHistory : public QObject {
    Q_OBJECT
public:
    /// The state of the history.
    class Status {
    public:
        enum class Case {
            /// Opening the archive failed; `message` is the error's text.
            unavailable,
            /// Turned off, or not started yet.
            off,
            /// Turned on; the open job is queued or running.
            opening,
            /// Open; `entries` holds the history.
            ready,
        };

        static Status unavailable(QString message) { return Status(Case::unavailable, std::move(message)); }
        static Status off() { return Status(Case::off, {}); }
        static Status opening() { return Status(Case::opening, {}); }
        static Status ready() { return Status(Case::ready, {}); }

        Case kind() const { return m_case; }
        /// The error's text of `unavailable`; empty otherwise.
        const QString& message() const { return m_message; }

        friend bool operator==(const Status&, const Status&) = default;

    private:
        Status(Case c, QString message)
            : m_case(c)
            , m_message(std::move(message))
        {
        }
        Case m_case;
        QString m_message;
    };

    /// What the history holds but its folder could not take: the last write of the history failed (a full or
    /// read-only disk, most often), so entries shown may not be there after a restart.
    struct WriteFailure {
        /// The failed write's error; a Files::FileError for the file system's refusals.
        std::exception_ptr error;
        /// Its text as the log has it.
        QString description;
        /// Why, without the file it concerns: the file system's words for its refusals, else the description.
        QString reason;
        /// The entries of the history that no write has stored yet.
        qsizetype unsavedCount = 0;

        friend bool operator==(const WriteFailure& a, const WriteFailure& b)
        {
            return a.reason == b.reason && a.unsavedCount == b.unsavedCount;
        }
    };

    /// The answer of copyBack.
    enum class CopyResult {
        copied,
        /// Only files that can no longer be found; the pasteboard is unchanged.
        filesMissing,
        /// Not ready, the entry is gone, reading it back failed, or the pasteboard refused the write.
        failed,
    };

    /// `canRead`: whether the pasteboard can be read without asking the user (always, on X11). `frontmostApp`: the
    /// bundle identifier (desktop-entry id) of the app in front, if any. Touches neither the pasteboard nor the
    /// disk; nothing runs before `start`.
    ClipboardHistory(ClipboardSettingsStore& settings, ClipboardStore store,
        std::shared_ptr<const ClipboardKeyProviding> keyProvider, Pasteboard::Pasteboard& pasteboard,
        std::function<bool()> canRead, std::function<std::optional<QString>()> frontmostApp, QString ownBundleID,
        QObject* parent = nullptr);
    /// A history that only writes the pasteboard: its settings stay off and it never opens an archive. For code
    /// that needs the app's own writes and nothing else (tests and benchmarks of other areas).
    ClipboardHistory(Pasteboard::Pasteboard& pasteboard, QString ownBundleID);
    ~ClipboardHistory() override;

    // Observable state; each change signals once, an equal value signals nothing.

    /// The history, newest first.
    const QList<ClipboardEntry>& entries() const { return m_entries; }
    const Status& status() const { return m_status; }
    /// Loaded thumbnails by entry id.
    const QHash<QUuid, QImage>& thumbnails() const { return m_thumbnails; }
    /// Reading the pasteboard would need the user's permission each time, so nothing is read. Never on X11.
    bool isReadingBlocked() const { return m_isReadingBlocked; }
    /// Bytes of the index and journal files.
    qint64 indexSize() const { return m_indexSize; }
    /// Why the history could not be written, while it can't; none once a write succeeds again.
    const std::optional<WriteFailure>& writeFailure() const { return m_writeFailure; }

    ClipboardSettingsStore& settings() const { return *m_settings; }
    Pasteboard::Pasteboard& pasteboard() const { return m_pasteboard; }
    ClipboardArchive& archive() const { return *m_archive; }
    const QString& ownBundleID() const { return m_ownBundleID; }

    /// Recognizes text in copied images; set when the services start. Setting it starts a reading pass.
    const std::shared_ptr<ClipboardImageReading>& imageReader() const { return m_textPass->reader(); }
    void setImageReader(std::shared_ptr<ClipboardImageReading> reader);

    /// Receives the history's diagnostics lines ("Clipboard: …"); the composition root points it at the
    /// diagnostics log.
    std::function<void(const QString&)> log = [](const QString&) {};
    /// The current date; tests set a clock of their own.
    std::function<ClipboardDate()> now = [] { return ClipboardDate::now(); };

    /// Starts following the settings and applies them once. Does nothing after its first call.
    void start();
    bool isStarted() const { return m_isStarted; }
    /// Brings the history in line with the settings: opens, sweeps or turns off.
    void applySettings();

    /// Ready, turned on and not paused.
    bool isKeeping() const;
    /// The settings' pause lies in the future.
    bool isPaused() const;
    /// The bytes the history takes on disk: the index size and every entry's stored size.
    qint64 diskUsage() const;

    /// Starts polling the pasteboard twice a second, from the change count taken when the history opened.
    void startTimer();
    /// One run of the poll: ends a pause that is over, sweeps the limits once a minute, tries a failed write again
    /// once its wait is over, and queues a read of a change that is not the app's own.
    void poll();
    /// The poll timer runs (the history is ready).
    bool isPolling() const;

    /// Clears the pasteboard and writes one item holding every representation plus the app's bundle identifier
    /// under "org.nspasteboard.source"; the next poll ignores the change. While the history keeps copies the same
    /// content enters it as the app's own. True when the pasteboard accepted the item.
    bool writeToPasteboard(const QList<PasteboardData>& representations);
    /// Puts the list's current copy of `entry` (found by id) back on the pasteboard, with every representation or
    /// as plain text, and moves it to the top. Runs as a job of the queue; the caller waits for its answer.
    QCoro::Task<CopyResult> copyBack(ClipboardEntry entry, bool asPlainText = false);

    /// Keeps no copies for `duration` (whole seconds), or until resumed when none is given.
    void pause(std::optional<std::chrono::seconds> duration = std::nullopt);
    /// Ends a pause; copies made before now are never read.
    void resume();
    /// What the preview shows of `entry`: its image bytes, its text or its files still found.
    QCoro::Task<std::optional<ClipboardPreviewContent>> preview(ClipboardEntry entry);
    /// False only for an entry with files none of which can be found.
    bool filesExist(const ClipboardEntry& entry) const;
    /// The file at its stored path, else where its reference leads; none when neither exists.
    static std::optional<QUrl> locateFile(const ClipboardFile& file);
    /// Removes one entry and its files (a queued job); an entry already gone is ignored. Returns at once.
    void deleteEntry(const ClipboardEntry& entry);
    /// Empties the history and deletes its files (a queued job); the status and settings stay. Returns at once.
    void clear();

    /// Keeps thumbnails only of the entries that can be on screen (the submenu's first `menuEntryCount` and those
    /// the panel has shown) and starts a load of each such one missing, each in a task of its own.
    void refreshThumbnails();
    /// The panel shows these entries: those with a thumbnail blob are kept in memory until the panel closes.
    void markShown(const QList<ClipboardEntry>& entries);
    /// Forgets the entries the panel showed.
    void panelClosed();
    /// Starts the pass that reads the text in every unread image, newest first, unless one runs, there is no
    /// reader or the history isn't ready.
    void startReading();
    /// A pass is running.
    bool isReading() const;
    /// Raised each time a pass starts.
    quint64 readingGeneration() const;
    /// Images of more pixels than this are not read (their text stays empty).
    qint64 maximumReadPixels = 16'000'000;

    /// Finishes when every job queued before the call has run.
    QCoro::Task<> settle();

    /// The last try, at quit, to write what the history could not write: one save, waited for at most `limit`, after
    /// which no job of the queue runs any more. Logs how many entries stay unwritten when it fails too. Does nothing
    /// while no write has failed.
    void saveBeforeQuit(std::chrono::milliseconds limit = quitSaveLimit);
    static constexpr std::chrono::milliseconds quitSaveLimit { 2000 };
    /// Seconds from a failed write to the first timed try again, and the longest wait between two; each timed try
    /// that fails doubles the wait. A change of the history (a new copy) is written, or tried, at once besides.
    static constexpr double firstWriteRetry = 5;
    static constexpr double longestWriteRetry = 60;

    static QString logText(const ClipboardIngestSkip& skip);

Q_SIGNALS:
    void entriesChanged();
    void statusChanged();
    void thumbnailsChanged();
    void isReadingBlockedChanged();
    void indexSizeChanged();
    void writeFailureChanged();
    /// Opening kept aside files it could not read (their new paths), once for each time it did so.
    void unreadableFilesSetAside(const QStringList& paths);

private:
    friend class ClipboardWatcher;
    friend class ClipboardWriter;
    friend class ClipboardImageTextPass;

    /// Appends `job` to the serial queue; its future finishes once it has run.
    QFuture<void> enqueue(std::function<QCoro::Task<>()> job);
    QCoro::Task<> runJobs();

    void setEntries(QList<ClipboardEntry> entries);
    void setStatus(Status status);
    void setThumbnails(QHash<QUuid, QImage> thumbnails);
    void setReadingBlocked(bool blocked);
    void setIndexSize(qint64 size);

    void scheduleLimitsSweep();
    void turnOff();
    QCoro::Task<> openArchive(quint64 generation);
    QCoro::Task<> sweepLimits();
    /// Writes the history; `isRetry` for the timed try again after a failure.
    QCoro::Task<> saveArchive(bool isRetry = false);
    void setWriteFailure(std::optional<WriteFailure> failure);
    /// A save of `saved` succeeded: its entries are stored, and a failure before it is over.
    void noteWritten(const QList<ClipboardEntry>& saved);
    /// A write failed: the failure is shown, and tried again after a wait that grows with each timed try that
    /// fails too.
    void noteWriteFailure(std::exception_ptr error, bool isRetry);
    qsizetype unsavedCount() const;
    /// Queues a save when one failed and its wait is over (the poll asks at each tick).
    void retryWriteIfDue(ClipboardDate current);
    /// Empties the history and deletes its files; logs "Clipboard: <done>, N entries deleted".
    QCoro::Task<> eraseJob(QString done);
    /// Keeps one copy read by the watcher or written by the app, as a new entry or by moving its duplicate up.
    QCoro::Task<> keepSnapshot(PasteboardSnapshot snapshot, std::optional<QString> source, bool isFromVantorelle);
    QCoro::Task<> deleteJob(QUuid id);
    static QCoro::Task<> loadThumbnail(QPointer<ClipboardHistory> self, QUuid id, QUuid blob);
    void moveToTop(qsizetype index);

    ClipboardSettingsStore* m_settings;
    std::unique_ptr<ClipboardSettingsStore> m_ownedSettings;
    Pasteboard::Pasteboard& m_pasteboard;
    std::unique_ptr<ClipboardArchive> m_archive;
    QString m_ownBundleID;

    QList<ClipboardEntry> m_entries;
    Status m_status = Status::off();
    QHash<QUuid, QImage> m_thumbnails;
    /// Entries with a thumbnail that the panel has shown since it was last closed.
    QSet<QUuid> m_shownInPanel;
    bool m_isReadingBlocked = false;
    qint64 m_indexSize = 0;
    std::optional<WriteFailure> m_writeFailure;
    /// The ids of the entries of the list last written (or opened).
    QSet<QUuid> m_storedIDs;
    double m_writeRetryDelay = 0;
    ClipboardDate m_nextWriteRetry;
    bool m_isWriteRetryQueued = false;

    bool m_isStarted = false;
    /// Raised by each open asked for; an open's result counts only while it is the latest.
    quint64 m_openGeneration = 0;
    ClipboardDate m_lastLimitsCheck { -1e300 };

    std::deque<std::function<QCoro::Task<>()>> m_jobs;
    bool m_isRunningJobs = false;

    // Last, so that they go first: they hold on to the state above.
    std::unique_ptr<ClipboardWatcher> m_watcher;
    std::unique_ptr<ClipboardImageTextPass> m_textPass;
    std::unique_ptr<ClipboardWriter> m_writer;
};
