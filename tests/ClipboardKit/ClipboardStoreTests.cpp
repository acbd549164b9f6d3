/*
 * Checks the sealed clipboard history on disk: an index holding the whole list, a journal of
 * changes made since, and one file per blob. Loading opens the index and replays the journal over
 * it, but only if the journal's header carries the hash of that same index; writing a new index
 * deletes the journal. The tests use the store's own calls for good files and build damaged, stale
 * or foreign ones by hand with the same sealing. They hold the store to telling apart no history,
 * a history that ends early, and one that cannot be read.
 */
#include "ClipboardKit/ClipboardStore.h"
#include "ClipboardKit/SealedRecord.h"
#include "ClipboardTestSupport.h"
#include "FileFaults.h"
#include "Platform/Files/FileOperations.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ClipboardTest;

namespace {

// The store's folder lies two levels below the temporary directory and is not created here.
// Declaring dir first matters, since the store takes its path from it.
struct StoreFixture {
    QTemporaryDir dir;
    ClipboardStore store { dir.path() + QStringLiteral("/Application Support/Clipboard") };
    const Crypto::SymmetricKey& key = testKey();

    // Reads the file anew on each call, so append() always passes the hash of the index now on
    // disk. A refused append through this helper therefore comes from the journal's own header.
    QByteArray indexHash() const { return Crypto::Sha256::hash(readFile(store.indexURL())); }
    qint64 append(const QList<ClipboardChange>& changes) { return store.appendJournal(changes, key, indexHash()); }
    std::optional<ClipboardStore::Loaded> load() const { return store.load(key); }
    // Gives an empty list both for no history and for an empty one. Where that difference matters,
    // the tests call load() instead.
    QList<ClipboardEntry> loadedEntries() const
    {
        const auto loaded = load();
        return loaded ? loaded->entries : QList<ClipboardEntry> {};
    }
};

/// A sealed index holding `json`, as another version of the app might have written it.
QByteArray sealedIndex(const QByteArray& json)
{
    return SealedRecord::seal(json, true, testKey(), SealedRecord::indexLabel);
}

// Builds one record as it stands in the journal: a four-byte big-endian length, then the sealed
// changes. The length does not count its own four bytes. This must stay in step with what
// appendJournal writes, or the size checks and the hand-made journals fail.
QByteArray journalRecord(const QList<ClipboardChange>& changes)
{
    const QByteArray sealed = SealedRecord::seal(
        QJsonDocument(ClipboardChange::encodeList(changes)).toJson(QJsonDocument::Compact), true, testKey(), SealedRecord::journalLabel);
    QByteArray length(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(sealed.size()), length.data());
    return length + sealed;
}

} // namespace

TEST(ClipboardStore, StatesOfTheFiles)
{
    StoreFixture f;
    const ClipboardEntry a = textEntry(QStringLiteral("a"));
    const ClipboardEntry b = textEntry(QStringLiteral("b"));
    const ClipboardEntry c = textEntry(QStringLiteral("c"));

    // Empty: no index, even beside a leftover journal, whose size still counts.
    EXPECT_FALSE(f.store.exists());
    // Without an index, load() answers nullopt and does not throw, even when a journal lies there.
    EXPECT_FALSE(f.load());
    writeFile(f.store.journalURL(), QByteArray(100, 'j'));
    EXPECT_TRUE(f.store.exists());
    EXPECT_FALSE(f.load());
    EXPECT_EQ(f.store.indexSize(), 100);

    // Compact: the index alone; writing it deleted the journal.
    const ClipboardStore::WrittenIndex written = f.store.writeIndex({ b, a }, f.key);
    EXPECT_FALSE(fileExists(f.store.journalURL()));
    EXPECT_EQ(written.byteCount, QFileInfo(f.store.indexURL()).size());
    EXPECT_EQ(written.indexHash, f.indexHash());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(f.store.blobsURL()).constData(), &info), 0);
    // The mask covers the set-id and sticky bits as well, so the folder must be open to its owner
    // and carry no other bit.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    auto loaded = f.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->entries, QList<ClipboardEntry>({ b, a }));
    // journalRead tells whether a journal was there to read, not whether its records were used;
    // the ignored stale journal further down still sets it.
    EXPECT_FALSE(loaded->journalRead);
    EXPECT_EQ(loaded->indexHash, written.indexHash);

    // Journaled: each append answers the journal's new length.
    const QList<ClipboardChange> first { ClipboardChange::top(c) };
    const qint64 firstLength = f.append(first);
    // The first append also writes the header: one format byte and the 32 bytes of the index's
    // SHA-256 hash, 33 in all. The length field adds 4 and the sealed body the rest. Later appends
    // add only their record.
    EXPECT_EQ(firstLength, 33 + 4 + (journalRecord(first).size() - 4));
    const QList<ClipboardChange> second { ClipboardChange::remove({ a.id }) };
    const qint64 secondLength = f.append(second);
    EXPECT_EQ(secondLength, firstLength + journalRecord(second).size());
    EXPECT_EQ(QFileInfo(f.store.journalURL()).size(), secondLength);
    EXPECT_EQ(f.store.indexSize(), written.byteCount + secondLength);
    loaded = f.load();
    // The index holds b, a. Putting c on top gives c, b, a, and removing a leaves c, b.
    EXPECT_EQ(loaded->entries, QList<ClipboardEntry>({ c, b }));
    EXPECT_TRUE(loaded->journalRead);

    // Stale: the journal of an index that was replaced is ignored, and refused for appending.
    const QByteArray oldJournal = readFile(f.store.journalURL());
    // Writing the index deletes the journal, so the old bytes are put back by hand to get a
    // journal whose header names the earlier index.
    f.store.writeIndex({ a }, f.key);
    writeFile(f.store.journalURL(), oldJournal);
    EXPECT_EQ(f.loadedEntries(), QList<ClipboardEntry>({ a }));
    EXPECT_TRUE(f.load()->journalRead);
    EXPECT_EQ(errorOf<ClipboardArchiveError>([&] { f.append(first); }), ClipboardArchiveError::unreadable());
    // A refused append must leave the file as it was, byte for byte.
    EXPECT_EQ(readFile(f.store.journalURL()), oldJournal);

    // A journal of the header alone, or of format byte 0, or shorter than its header, adds nothing.
    const QByteArray header = QByteArray(1, '\x01') + f.indexHash();
    for (const QByteArray& journal : { header, QByteArray(1, '\0') + f.indexHash() + journalRecord(first),
             header.left(20), QByteArray() }) {
        writeFile(f.store.journalURL(), journal);
        EXPECT_EQ(f.loadedEntries(), QList<ClipboardEntry>({ a }));
    }
    // A format byte of 2 is an error and is not ignored like 0, so records in a newer format are
    // not passed over silently.
    writeFile(f.store.journalURL(), QByteArray(1, '\x02') + f.indexHash());
    EXPECT_EQ(errorOf<ClipboardArchiveError>([&] { f.load(); }), ClipboardArchiveError::newerVersion(2));

    // A new journal names the index on disk; it is refused when the index on disk is another one.
    ::unlink(QFile::encodeName(f.store.journalURL()).constData());
    EXPECT_EQ(errorOf<ClipboardArchiveError>([&] { f.store.appendJournal(first, f.key, QByteArray(32, 'x')); }),
        ClipboardArchiveError::unreadable());
    EXPECT_FALSE(fileExists(f.store.journalURL()));
}

TEST(ClipboardStore, ReplayKeepsEveryWholeRecordBeforeTheFirstBadOne)
{
    StoreFixture f;
    QList<ClipboardEntry> entries;
    for (int i = 0; i < 4; ++i)
        entries.append(textEntry(QStringLiteral("e%1").arg(i)));
    f.store.writeIndex({}, f.key);
    const QByteArray header = QByteArray(1, '\x01') + f.indexHash();
    const QByteArray r0 = journalRecord({ ClipboardChange::top(entries[0]) });
    const QByteArray r1 = journalRecord({ ClipboardChange::top(entries[1]) });
    const QByteArray r2 = journalRecord({ ClipboardChange::top(entries[2]) });
    // The flipped bit lies in the sealed body and the length field stays right, so the record is
    // framed correctly but does not open.
    QByteArray damaged = r1;
    damaged[damaged.size() - 3] = char(damaged[damaged.size() - 3] ^ 0x40);
    // This record opens with the right key, but the entry inside lacks its members. It must stop
    // the replay just as a record that does not open does.
    const QByteArray undecodable = [] {
        const QByteArray sealed
            = SealedRecord::seal(R"([{"top":{"_0":{}}}])", true, testKey(), SealedRecord::journalLabel);
        QByteArray length(4, Qt::Uninitialized);
        qToBigEndian<quint32>(quint32(sealed.size()), length.data());
        return length + sealed;
    }();

    QByteArray otherHeader = header;
    // Byte 5 lies within the hash, which fills bytes 1 to 32, so the header no longer names this
    // index.
    otherHeader[5] = char(otherHeader[5] ^ 0x01);

    using End = ClipboardStore::JournalEnd;
    // An end is torn when the last length or body runs past the end of the journal, and damaged
    // when a complete record or the header cannot be used. A length of 0xffffffff counts as torn,
    // since far fewer bytes follow. Nothing after the first bad record is applied, so the whole r2
    // behind a damaged r1 is left out and only e0 remains. An empty journal counts as whole, a
    // header cut to 20 of its 33 bytes as damaged.
    const struct {
        const char* name;
        QByteArray journal;
        int applied;
        End end;
    } cases[] = {
        { "all whole", header + r0 + r1 + r2, 3, End::whole },
        { "empty", QByteArray(), 0, End::whole },
        { "the header alone", header, 0, End::whole },
        { "the last length field cut", header + r0 + r1 + r2.left(3), 2, End::torn },
        { "the last body cut", header + r0 + r1 + r2.left(r2.size() - 1), 2, End::torn },
        { "a damaged record before whole ones", header + r0 + damaged + r2, 1, End::damaged },
        { "an undecodable record before whole ones", header + r0 + undecodable + r2, 1, End::damaged },
        { "a length past the end", header + QByteArray("\xff\xff\xff\xff", 4) + r0, 0, End::torn },
        { "a flipped bit in the header", otherHeader + r0, 0, End::damaged },
        { "a header cut short", header.left(20), 0, End::damaged },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<ClipboardEntry> expected;
        // Each record puts its entry on top, so the last one applied comes first: two applied
        // records give e1, e0.
        for (int i = 0; i < c.applied; ++i)
            expected.prepend(entries[i]);
        const ClipboardStore::Replayed replayed = ClipboardStore::replay(c.journal, {}, f.indexHash(), f.key);
        EXPECT_EQ(replayed.entries, expected);
        EXPECT_EQ(replayed.end, c.end);
        EXPECT_EQ(ClipboardStore::replayJournal(c.journal, {}, f.indexHash(), f.key), expected);
        // The same bytes go through the file as well, so load() must agree with the static replay
        // in both entries and end.
        writeFile(f.store.journalURL(), c.journal);
        EXPECT_EQ(f.loadedEntries(), expected);
        EXPECT_EQ(f.load()->journalEnd, c.end);
    }
}

TEST(ClipboardStore, AnIndexThatCannotBeReadIsNeverAnEmptyHistory)
{
    StoreFixture f;
    const ClipboardEntry a = textEntry(QStringLiteral("a"));
    QJsonObject version3;
    version3.insert(QLatin1String("version"), 3);
    version3.insert(QLatin1String("entries"), QJsonArray());
    QByteArray flipped = sealedIndex(R"({"entries":[],"version":2})");
    flipped[20] = char(flipped[20] ^ 1);

    // An index that does not open is unreadable; one that opens but holds the wrong JSON is
    // undecodable, with a message naming the place, such as entries[0].id. No error is expected
    // for version 1, which still loads.
    const struct {
        const char* name;
        QByteArray index;
        std::optional<ClipboardArchiveError> error;
    } cases[] = {
        { "zero bytes", QByteArray(), ClipboardArchiveError::unreadable() },
        { "a changed byte", flipped, ClipboardArchiveError::unreadable() },
        { "another key", SealedRecord::seal("{}", true, Crypto::SymmetricKey(QByteArray(32, 'o')),
                             SealedRecord::indexLabel),
            ClipboardArchiveError::unreadable() },
        { "a newer version", sealedIndex(QJsonDocument(version3).toJson()), ClipboardArchiveError::newerVersion(3) },
        { "not JSON", sealedIndex("{\"entries\":["),
            ClipboardArchiveError::undecodable(
                QStringLiteral("The given data was not valid JSON (unterminated array at offset 12)")) },
        { "no entries", sealedIndex(R"({"version":2})"),
            ClipboardArchiveError::undecodable(QStringLiteral("entries: the required member is missing")) },
        { "no version", sealedIndex(R"({"entries":[]})"),
            ClipboardArchiveError::undecodable(QStringLiteral("version: the required member is missing")) },
        { "a bad entry", sealedIndex(R"({"entries":[{"id":"x"}],"version":2})"),
            ClipboardArchiveError::undecodable(QStringLiteral("entries[0].id: the text is not a UUID")) },
        { "version 1", sealedIndex(R"({"entries":[],"version":1})"), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(f.store.indexURL(), c.index);
        EXPECT_EQ(errorOf<ClipboardArchiveError>([&] { f.load(); }), c.error);
    }

    // An index that is there but cannot be read as a file fails with the file system's error.
    f.store.writeIndex({ a }, f.key);
    {
        // The injected failure lasts only as long as this scope, which is why the same index loads
        // again right after the block.
        FileFaults::Scope faults;
        FileFaults::failReads({ QStringLiteral("/Clipboard/index"), EIO });
        const auto error = errorOf<Files::FileError>([&] { f.load(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), EIO);
    }
    EXPECT_EQ(f.loadedEntries(), QList<ClipboardEntry>({ a }));
    {
        // So does a journal that is there but cannot be read: its records must not be lost by a rewrite.
        f.append({ ClipboardChange::remove({ a.id }) });
        // The faults start only after the append, which has to succeed so that there is a journal
        // to fail on.
        FileFaults::Scope faults;
        FileFaults::failReads({ QStringLiteral("/Clipboard/journal"), EIO });
        EXPECT_EQ(errorOf<Files::FileError>([&] { f.load(); })->code(), EIO);
    }
    ::unlink(QFile::encodeName(f.store.indexURL()).constData());
    // A folder now stands where the index belongs. It exists, so this must be an error and not the
    // nullopt of a missing index.
    QDir().mkpath(f.store.indexURL());
    EXPECT_EQ(errorOf<Files::FileError>([&] { f.load(); })->code(), EISDIR);
}

TEST(ClipboardStore, AFifoInTheIndexPlaceFailsWithoutWaiting)
{
    StoreFixture f;
    // mkfifo does not create parent folders, so they have to be there first.
    f.store.createFolders();
    ASSERT_EQ(::mkfifo(QFile::encodeName(f.store.indexURL()).constData(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A load that waited would hang the test instead of failing it.
    const auto error = errorOf<Files::FileError>([&] { f.load(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), EINVAL);
}

TEST(ClipboardStore, ALongIndexIsReadInOrderAndNamesItsFirstBadEntry)
{
    // Long lists are read in slices on several threads: the order and the first failure must not depend on that.
    StoreFixture f;
    QList<ClipboardEntry> entries;
    for (int i = 0; i < 3000; ++i)
        entries.append(textEntry(QString::number(i), 1000 + i));
    f.store.writeIndex(entries, f.key);
    EXPECT_EQ(f.loadedEntries(), entries);

    QJsonArray json;
    for (const ClipboardEntry& entry : std::as_const(entries))
        json.append(entry.encode());
    // The lowest bad position, 1500, must be the one reported. Entry 1501 is its direct neighbour
    // and 2900 lies far behind, so neither the step within a slice nor the slice that finishes
    // first may decide.
    for (int bad : { 2900, 1500, 1501 }) {
        QJsonObject entry = json.at(bad).toObject();
        entry.insert(QLatin1String("id"), QLatin1String("x"));
        json.replace(bad, entry);
    }
    QJsonObject index;
    index.insert(QLatin1String("entries"), json);
    index.insert(QLatin1String("version"), 2);
    // The index is sealed by hand, because writeIndex takes ready entries and could not be given
    // one with a malformed id.
    writeFile(f.store.indexURL(), sealedIndex(QJsonDocument(index).toJson(QJsonDocument::Compact)));
    EXPECT_EQ(errorOf<ClipboardArchiveError>([&] { f.load(); }),
        ClipboardArchiveError::undecodable(QStringLiteral("entries[1500].id: the text is not a UUID")));
}

TEST(ClipboardStore, AFailedAppendIsCutBack)
{
    StoreFixture f;
    const ClipboardEntry a = textEntry(QStringLiteral("a"));
    const ClipboardEntry b = textEntry(QString(3000, QLatin1Char('b')));
    f.store.writeIndex({}, f.key);
    const qint64 length = f.append({ ClipboardChange::top(a) });
    {
        FileFaults::Scope faults;
        FileFaults::failWrites({ QStringLiteral("/Clipboard/journal"), ENOSPC, 0, 10 });
        const auto error = errorOf<Files::FileError>([&] { f.append({ ClipboardChange::top(b) }); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), ENOSPC);
        EXPECT_EQ(FileFaults::injectedCount(), 2);
    }
    // The file must be back at its length after the first record. Leftover bytes of the failed one
    // would stand before the next record, and the replay would stop at them and lose what follows.
    EXPECT_EQ(QFileInfo(f.store.journalURL()).size(), length);
    // The next record follows the last whole one, where the replay finds it.
    f.append({ ClipboardChange::top(b) });
    EXPECT_EQ(f.loadedEntries(), QList<ClipboardEntry>({ b, a }));
}

TEST(ClipboardStore, Blobs)
{
    StoreFixture f;
    const QUuid kept = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    const QByteArray data = randomBytes(20000, 1);
    // The id goes into the sealing, which ties the content to it: the same bytes stored under
    // another name are refused further down.
    const QByteArray sealed = ClipboardStore::sealBlob(data, kept, false, f.key);
    EXPECT_EQ(f.store.writeBlob(sealed, kept), sealed.size());
    // The file name is the id in upper case without braces. The sweep below relies on this
    // spelling to tell kept files from strays.
    EXPECT_EQ(f.store.blobURL(kept), f.store.folder + "/Blobs/" + kept.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(f.store.readBlob(kept, f.key), data);

    // A blob's file holds that blob only: sealed for another id, or missing, it does not open.
    f.store.writeBlob(sealed, other);
    EXPECT_EQ(errorOf<ClipboardArchiveError>([&] { f.store.readBlob(other, f.key); }), ClipboardArchiveError::unreadable());
    // The second id never had a file, and removing it must not fail.
    f.store.removeBlobs({ other, QUuid::createUuid() });
    EXPECT_EQ(errorOf<ClipboardArchiveError>([&] { f.store.readBlob(other, f.key); }), ClipboardArchiveError::unreadable());

    // Everything but the kept names goes: the lower-case spelling of a kept id, hidden names, folders.
    const QString blobs = f.store.blobsURL();
    writeFile(blobs + "/" + kept.toString(QUuid::WithoutBraces), "lower");
    writeFile(blobs + "/.hidden", "h");
    writeFile(blobs + "/folder/inside", "i");
    // Three go: the lower-case name, the hidden file, and the folder, which counts once together
    // with the file inside it. Keeping an id whose file is already gone does no harm. The count
    // needs a file system that tells upper from lower case.
    EXPECT_EQ(f.store.sweepStrayBlobs({ kept, other }), 3);
    EXPECT_EQ(namesIn(blobs), QStringList({ kept.toString(QUuid::WithoutBraces).toUpper() }));
    // A store whose folder was never created has nothing to sweep and answers 0 rather than
    // failing.
    EXPECT_EQ(ClipboardStore { f.dir.path() + "/none" }.sweepStrayBlobs({}), 0);
}
