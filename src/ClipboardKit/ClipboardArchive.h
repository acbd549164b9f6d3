#pragma once

#include "ClipboardKit/ClipboardArchiveError.h"
#include "ClipboardKit/ClipboardEntry.h"
#include "ClipboardKit/ClipboardIngest.h"
#include "ClipboardKit/ClipboardKey.h"
#include "ClipboardKit/ClipboardStore.h"
#include "ClipboardKit/PasteboardSnapshot.h"
#include "Platform/Async/SerialQueue.h"
#include "Platform/Crypto/Crypto.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

/// One entry item read back for the pasteboard.
struct ClipboardRestoredItem {
    /// Each stored representation's type and bytes, in the item's order.
    QList<PasteboardData> representations;
    /// The item's file, found again through its bookmark, while it still exists.
    std::optional<QUrl> fileURL;

    friend bool operator==(const ClipboardRestoredItem&, const ClipboardRestoredItem&) = default;
};

/// The clipboard history on disk: sealed index, journal and blob files under the archive key.
///
/// Every file and journal record is a SealedRecord.
///
/// An actor: every operation runs on the archive's own serial executor, one at a time, and its state is touched
/// nowhere else. Await the operations from the GUI thread. Each save appends one journal record with the changes
/// since the list last written, or rewrites the index when the journal is full or cannot take the change.
///
/// A history that is there but cannot be read now (an index or journal that cannot be read as a file, a newer
/// format, JSON that does not decode) makes `open` fail and stays untouched; until an `open` succeeds or
/// `removeAll` runs, `save` throws that same error and `ingest` skips, so nothing overwrites it.
class ClipboardArchive {
public:
    ClipboardArchive(ClipboardStore store, std::shared_ptr<const ClipboardKeyProviding> keyProvider);
    ~ClipboardArchive();

    ClipboardArchive(const ClipboardArchive&) = delete;
    ClipboardArchive& operator=(const ClipboardArchive&) = delete;

    /// The history's folder; a constant, readable from any thread.
    const ClipboardStore& store() const { return m_store; }
    const ClipboardKeyProviding& keyProvider() const { return *m_keyProvider; }

    struct Opened {
        /// Newest first.
        QList<ClipboardEntry> entries;
        /// The stored history could not be read (its key is new, or its index does not open) and was set aside
        /// whole: the history starts empty.
        bool discarded = false;
        /// Blob files that no entry names, deleted. None are while a file that could not be read is kept.
        int strayCount = 0;
        /// Where this opening set aside what it could not read: the whole store folder, or the journal ("journal"
        /// with a ".damaged-<time>" suffix) whose records from the first unreadable one on were left out.
        QStringList setAside;
        /// Why the journal that was read could not be folded into a new index (a full or read-only disk); none when
        /// it could or there was none. The history was read all the same and stays where it is on disk; saves go on
        /// with it as they can.
        std::exception_ptr writeFailure;
    };

    /// The key, asked of the provider once and held. Throws the provider's error.
    QCoro::Task<Crypto::SymmetricKey> key();
    /// Opens the stored history. Throws the provider's error, newerVersion, undecodable or a Files::FileError.
    QCoro::Task<Opened> open();
    /// Turns one copy into a new entry whose blobs are written; never throws.
    QCoro::Task<ClipboardIngest> ingest(PasteboardSnapshot snapshot, std::optional<QString> sourceBundleID,
        bool isFromVantorelle, QSet<QString> knownHashes, ClipboardDate time);
    /// The entry's items with their bytes. Throws the provider's error or unreadable.
    QCoro::Task<QList<ClipboardRestoredItem>> restore(ClipboardEntry entry);
    /// The bytes of the entry's first image, by the order png, heic, jpeg, gif, tiff. Throws as restore does.
    QCoro::Task<std::optional<QByteArray>> imageData(ClipboardEntry entry);
    /// The entry's text from its plain text, web address or RTF. Throws as restore does.
    QCoro::Task<std::optional<QString>> richTextString(ClipboardEntry entry);
    /// Writes `entries` (the whole list, newest first) and answers the bytes of the index and journal files.
    /// Throws the provider's error or the index write's error.
    QCoro::Task<qint64> save(QList<ClipboardEntry> entries);
    /// Saves as `save` does, blocking the calling thread (never the executor's) for at most `limit` without
    /// running its event loop: for the end of the process, when no coroutine resumes any more. Answers the bytes,
    /// or none when the limit passed first (the save still runs, before the archive is gone). Throws as save does.
    std::optional<qint64> saveWaiting(QList<ClipboardEntry> entries, std::chrono::milliseconds limit);
    /// The thumbnail blob's bytes; none when it cannot be had.
    QCoro::Task<std::optional<QByteArray>> thumbnailData(QUuid blob);
    QCoro::Task<> removeBlobs(QList<QUuid> blobs);
    /// Deletes the whole store folder and forgets the list last written; the key stays.
    QCoro::Task<> removeAll();
    QCoro::Task<> erase() { return removeAll(); }

    /// Saves append to the journal until it holds this many records.
    static constexpr qint64 maximumJournalRecords = 500;
    /// The journal's byte limit: 1,000,000 while the index is under 2,000,000 bytes, half the index after.
    static qint64 journalByteLimit(qint64 indexBytes);

    /// The text of an error as the history shows and logs it.
    static QString describe(const std::exception_ptr& error);

private:
    // Everything below runs on the executor only.
    Crypto::SymmetricKey currentKey();
    ClipboardKey providedKey(bool historyStored) const;
    Opened openNow();
    /// Renames the store folder aside (never deletes it) and forgets what was written; answers its new path.
    QString setStoreAside();
    void discard();
    ClipboardIngest ingestNow(const PasteboardSnapshot& snapshot, const std::optional<QString>& sourceBundleID,
        bool isFromVantorelle, const QSet<QString>& knownHashes, ClipboardDate time);
    qint64 saveNow(const QList<ClipboardEntry>& entries);
    /// Appends the changes from the list last written to `entries` as one journal record and answers the new
    /// bytes; none when the journal can't take them (nothing written, no journal to continue, or changes it can't
    /// express). Throws the append's error.
    std::optional<qint64> appendNow(const QList<ClipboardEntry>& entries, const Crypto::SymmetricKey& key);
    QByteArray representationBytes(const ClipboardRepresentation& representation, const Crypto::SymmetricKey& key);
    QList<ClipboardRestoredItem> restoreNow(const ClipboardEntry& entry);
    std::optional<QByteArray> imageDataNow(const ClipboardEntry& entry);
    std::optional<QString> richTextStringNow(const ClipboardEntry& entry);
    void removeAllNow();

    template <typename F> auto onExecutor(F job) -> QCoro::Task<std::invoke_result_t<F&>>;

    const ClipboardStore m_store;
    const std::shared_ptr<const ClipboardKeyProviding> m_keyProvider;

    std::optional<Crypto::SymmetricKey> m_key;
    /// The list exactly as last written to disk.
    std::optional<QList<ClipboardEntry>> m_saved;
    /// SHA-256 of the index file on disk, as the journal's header must name it.
    std::optional<QByteArray> m_indexHash;
    qint64 m_indexBytes = 0;
    qint64 m_journalBytes = 0;
    qint64 m_journalRecords = 0;
    /// Why the last open failed; cleared by an open that succeeds and by removeAll.
    std::exception_ptr m_openFailure;

    // Last, so that it is destroyed first: its destructor waits for the jobs that use the state above.
    Async::SerialQueue m_executor;
};
