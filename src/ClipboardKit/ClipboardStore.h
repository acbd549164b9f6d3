#pragma once

#include "ClipboardKit/ClipboardChange.h"
#include "ClipboardKit/ClipboardEntry.h"
#include "Platform/Crypto/Crypto.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

/// The clipboard history's folder: a sealed "index", a "journal" of sealed change lists that continues it, and a
/// "Blobs" folder with one sealed file per blob. Keeps no state of its own: everything it knows is on disk.
///
/// Failures are ClipboardArchiveError (newerVersion, undecodable, unreadable) or Files::FileError, as each
/// operation says. Every write reaches storage (fsync) before it returns, so a record never names a blob that a
/// crash could lose.
struct ClipboardStore {
    QString folder;

    /// The index document's version this code writes, and the newest it reads.
    static constexpr qint64 currentVersion = 2;
    /// The journal's format byte, and the length of its header (format byte and index hash).
    static constexpr char journalFormat = 0x01;
    static constexpr qsizetype journalHeaderSize = 33;

    /// The largest files read, each checked before a byte is read. A history of the most entries the settings
    /// allow, each with every representation inline, seals to a small part of the index's bound; the journal's own
    /// limits keep it under half the index and one record more; a blob holds one copy of at most 25 MB.
    static constexpr qint64 largestIndexFile = qint64(1) << 30;
    static constexpr qint64 largestJournalFile = largestIndexFile + (largestIndexFile / 2);
    static constexpr qint64 largestBlobFile = qint64(32) << 20;

    /// How a journal's replay ended.
    enum class JournalEnd {
        /// Every record was applied (also an empty journal, or its header alone).
        whole,
        /// The last record was cut short, as a write that a crash stopped leaves it: the records before it apply.
        torn,
        /// A whole record did not open or decode, or the header is not this index's: the records before apply,
        /// the rest can't be read here.
        damaged,
    };
    struct Replayed {
        QList<ClipboardEntry> entries;
        JournalEnd end = JournalEnd::whole;
    };

    struct Loaded {
        QList<ClipboardEntry> entries;
        /// A journal file was read (and replayed, as far as it went).
        bool journalRead = false;
        /// Where the journal's replay ended; `whole` when there was none.
        JournalEnd journalEnd = JournalEnd::whole;
        /// SHA-256 of the index file's bytes as they are on disk.
        QByteArray indexHash;
    };
    struct WrittenIndex {
        qint64 byteCount = 0;
        QByteArray indexHash;
    };

    /// Whether anything exists at the folder's path.
    bool exists() const;
    /// The folder and its "Blobs" folder, with missing parents, mode 0700. Throws Files::FileError.
    void createFolders() const;

    QString indexURL() const;
    QString journalURL() const;
    QString blobsURL() const;
    QString blobURL(const QUuid& id) const;

    /// Replaces the index with `entries` (version 2) and deletes the journal. Throws the encoding, sealing or file
    /// system's error; the old index and journal then stay as they were.
    WrittenIndex writeIndex(const QList<ClipboardEntry>& entries, const Crypto::SymmetricKey& key) const;

    /// The stored history: the index with the journal replayed. None when there is no index file. Any other
    /// failure to read the index or the journal is thrown as the file system's error, so a history that is there
    /// but cannot be read now is never taken for an empty one. Throws unreadable, undecodable or newerVersion.
    std::optional<Loaded> load(const Crypto::SymmetricKey& key) const;
    /// The index's entries; none when there is no index file. Throws as load does.
    std::optional<QList<ClipboardEntry>> readIndex(const Crypto::SymmetricKey& key) const;
    /// The entries of sealed index bytes. Throws unreadable, undecodable or newerVersion.
    static QList<ClipboardEntry> decodeIndex(QByteArrayView sealed, const Crypto::SymmetricKey& key);
    /// The entries of an opened index's JSON, read through a JSON document. Throws undecodable or newerVersion.
    static QList<ClipboardEntry> decodeIndexDocument(const QByteArray& json);
    /// `entries` with every whole record of `journal` applied, when its header names `indexHash`; the replay
    /// stops silently at the first record that is cut short, does not open or does not decode. Never throws.
    static QList<ClipboardEntry> replayJournal(QByteArrayView journal, QList<ClipboardEntry> entries,
        QByteArrayView indexHash, const Crypto::SymmetricKey& key);
    /// The same, telling also how the replay ended.
    static Replayed replay(QByteArrayView journal, QList<ClipboardEntry> entries, QByteArrayView indexHash,
        const Crypto::SymmetricKey& key);

    /// Appends one sealed record of `changes` to the journal (creating it after the index `indexHash` names) and
    /// answers the journal's new size. Throws unreadable when the journal or the index on disk belongs to another
    /// index, a FileError (EFBIG) for a record too long for its length field, or the file system's error; a record
    /// that could not be written whole is cut off again.
    qint64 appendJournal(
        const QList<ClipboardChange>& changes, const Crypto::SymmetricKey& key, QByteArrayView indexHash) const;

    /// The bytes of "index" and "journal" together; a file that is missing or cannot be looked at counts 0.
    qint64 indexSize() const;

    static QByteArray sealBlob(QByteArrayView data, const QUuid& id, bool compress, const Crypto::SymmetricKey& key);
    /// Writes sealed bytes as the blob `id` (creating the folders) and answers their count. Throws FileError.
    qint64 writeBlob(const QByteArray& sealed, const QUuid& id) const;
    /// The plain bytes of blob `id`. Throws unreadable for a missing, unreadable, too long or unopenable file.
    QByteArray readBlob(const QUuid& id, const Crypto::SymmetricKey& key) const;
    /// Deletes each blob's file; failures are ignored.
    void removeBlobs(const QList<QUuid>& ids) const;
    /// Deletes every name in "Blobs" that is not the UUID text of a kept id (files and folders, hidden names
    /// included) and answers how many it tried to delete.
    int sweepStrayBlobs(const QSet<QUuid>& keep) const;
    /// The same over names listed before (listBlobNames), so that the listing can run while the index is read.
    int sweepStrayBlobs(const QSet<QUuid>& keep, const QList<QByteArray>& listed) const;
    /// The names in "Blobs", one level, hidden ones included; empty when it cannot be listed.
    QList<QByteArray> listBlobNames() const;

    /// Deletes what an index or journal write cut short by a crash left beside them; failures are ignored.
    void removeStagingLeftovers() const;

    /// Whether a journal that could not be read whole was set aside in the folder ("journal.damaged-…"): its records
    /// may name blobs that no entry names now, so no blob counts as a stray while it is there.
    bool holdsDamagedJournal() const;

    /// Deletes the folder with everything in it; failures are ignored.
    void removeAll() const;
};
