/*
 * Exercises a clipboard history kept on disk as a sealed index, a journal of later changes and a
 * folder of blobs. The tests open an ArchiveFixture, save whole lists of entries, then tamper with
 * the files, the key provider or the outcome of reads and writes. A relaunch followed by another
 * open shows what a later run recovers from the same folder. Expectations cover the recovered
 * entries, the byte count a save returns and the names and contents of files, so an unwanted write
 * fails a test just as lost data does.
 */
#include "ClipboardKit/SealedRecord.h"
#include "ClipboardTestSupport.h"
#include "FileFaults.h"
#include "Platform/Files/FileOperations.h"

#include <QDirIterator>

#include <gtest/gtest.h>

using namespace ClipboardTest;

namespace {

// Entries are numbered in list order, so texts(3) has "entry 0" first and "entry 2" last.
QList<ClipboardEntry> texts(int count, const QString& prefix = QStringLiteral("entry"))
{
    QList<ClipboardEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.append(textEntry(QStringLiteral("%1 %2").arg(prefix).arg(i)));
    return entries;
}

/// An entry of `count` inline representations of random bytes: about 11 KB of index or journal each.
ClipboardEntry bulky(int count, quint32 seed)
{
    ClipboardEntry entry = textEntry(QStringLiteral("bulky"));
    // The text representation goes, so that only the random bytes below decide the size of the
    // entry.
    entry.items.first().representations.clear();
    for (int i = 0; i < count; ++i) {
        // Seeds stay distinct while count is at most 100: seed 1 with ten representations uses 100
        // to 109, seed 2 uses 200 to 209. Random bytes do not shrink under compression, which
        // keeps the size limits tested below within predictable reach.
        const QByteArray bytes = randomBytes(8192, seed * 100 + quint32(i));
        entry.items.first().representations.append({ QStringLiteral("public.data"), bytes, std::nullopt, 8192 });
    }
    return entry;
}

/// The SHA-256 of every file below `folder`, by its path inside it.
QMap<QString, QByteArray> checksums(const QString& folder)
{
    QMap<QString, QByteArray> sums;
    // Hidden files are asked for as well, because temporary files here have names that begin with
    // a dot.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Paths relative to the folder let two folders compare equal after one was renamed, which
        // is how a history set aside is checked.
        sums.insert(QDir(folder).relativeFilePath(path), Crypto::Sha256::hash(readFile(path)));
    }
    return sums;
}

// A missing file gives -1, which keeps it apart from an empty one. Loops that wait for the journal
// to reach a size can therefore start before there is a journal, and a check for more than 0 fails
// once the journal has been folded away.
qint64 sizeOf(const QString& path)
{
    return QFileInfo(path).exists() ? QFileInfo(path).size() : -1;
}

} // namespace

// Follows one history from an empty folder through its first index, its first journal record and
// two later runs. A newly made key discards nothing here, because there is no history yet that it
// fails to open.
TEST(ClipboardArchive, FirstStartAndSaves)
{
    ArchiveFixture f;
    f.provider->created = true;
    const ClipboardArchive::Opened opened = f.open();
    EXPECT_TRUE(opened.entries.isEmpty());
    EXPECT_FALSE(opened.discarded);
    EXPECT_EQ(opened.strayCount, 0);

    QList<ClipboardEntry> list = texts(3);
    const qint64 indexOnly = f.save(list);
    // With no journal the answer is the size of the index alone; once there is one, it is the sum
    // of both files.
    EXPECT_EQ(indexOnly, sizeOf(f.store.indexURL()));
    EXPECT_FALSE(fileExists(f.store.journalURL()));

    // Each change is one record; an unchanged list writes nothing and answers the same size.
    list.prepend(textEntry(QStringLiteral("new")));
    const qint64 afterAppend = f.save(list);
    EXPECT_EQ(afterAppend, sizeOf(f.store.indexURL()) + sizeOf(f.store.journalURL()));
    const QByteArray journal = readFile(f.store.journalURL());
    // Equal sizes alone could hide a rewrite, so the journal's bytes are compared too.
    EXPECT_EQ(f.save(list), afterAppend);
    EXPECT_EQ(readFile(f.store.journalURL()), journal);

    // A later run reads the journal, compacts it into the index, and appends to a new one.
    f.provider->created = false;
    // The provider outlives the relaunch, so created had to be reset first: a history found beside
    // a newly made key would be discarded.
    f.relaunch();
    EXPECT_EQ(f.open().entries, list);
    EXPECT_FALSE(fileExists(f.store.journalURL()));
    list.removeLast();
    f.save(list);
    EXPECT_TRUE(fileExists(f.store.journalURL()));
    f.relaunch();
    EXPECT_EQ(f.open().entries, list);
}

// Covers histories that no later attempt could open either. Opening succeeds with an empty list,
// and the whole old folder is moved to a new name beside it, so that saving can start again at
// once.
TEST(ClipboardArchive, HistoriesThatCannotBeOpenedAnyMore)
{
    const struct {
        const char* name;
        std::function<void(ArchiveFixture&)> prepare;
    } cases[] = {
        { "the key was made anew", [](ArchiveFixture& f) { f.provider->created = true; } },
        { "the index was sealed with another key",
            [](ArchiveFixture& f) { f.provider->key_ = Crypto::SymmetricKey(QByteArray(32, 'z')); } },
        { "the index is damaged",
            [](ArchiveFixture& f) {
                QByteArray index = readFile(f.store.indexURL());
                // The XOR flips a single bit and leaves the length alone, so the damage can be
                // noticed only from the content.
                index[index.size() / 2] = char(index[index.size() / 2] ^ 0x10);
                writeFile(f.store.indexURL(), index);
            } },
        { "the index is empty", [](ArchiveFixture& f) { writeFile(f.store.indexURL(), QByteArray()); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveFixture f;
        f.open();
        f.save(texts(2));
        c.prepare(f);
        // Taken after the damage and before the relaunch, so the folder set aside is compared with
        // exactly what the open found.
        const QMap<QString, QByteArray> before = checksums(f.store.folder);
        f.relaunch();
        const ClipboardArchive::Opened opened = f.open();
        EXPECT_TRUE(opened.discarded);
        EXPECT_TRUE(opened.entries.isEmpty());
        // The history that can't be read is kept whole beside the new one, never deleted.
        EXPECT_FALSE(f.store.exists());
        // This must stop the test on failure, since the next lines take the first element.
        ASSERT_EQ(opened.setAside.size(), 1);
        EXPECT_TRUE(opened.setAside.first().startsWith(f.store.folder + ".damaged-")) << opened.setAside.first().toStdString();
        EXPECT_EQ(checksums(opened.setAside.first()), before);
        f.save(texts(1));
        // Needed for the case that set it to true, or the history just saved would be discarded in
        // its turn. The case with another key keeps that key, which now seals and opens the new
        // history.
        f.provider->created = false;
        f.relaunch();
        EXPECT_EQ(f.open().entries.size(), 1);
    }
}

// Covers failures that may pass, or that a newer program could handle. Here open throws instead of
// setting the folder aside, and the archive remembers the error and refuses saves and new copies
// with the same text.
TEST(ClipboardArchive, AHistoryThatIsThereButCannotBeReadNowIsLeftAlone)
{
    QJsonObject newer;
    // The case below with version 2 gets past the version check and fails on its missing entries,
    // so 3 is the first number that counts as newer.
    newer.insert(QLatin1String("version"), 3);
    newer.insert(QLatin1String("entries"), QJsonArray());

    const struct {
        const char* name;
        std::function<void(ArchiveFixture&)> prepare;
        // The full text expected from describe. A "%1" stands for the store's folder, which is
        // known only once the fixture of the case exists.
        QString error;
    } cases[] = {
        { "a newer index",
            [&](ArchiveFixture& f) {
                // Sealed with the fixture's own key and label, so that unsealing succeeds and the
                // version alone is the reason for the refusal.
                writeFile(f.store.indexURL(),
                    SealedRecord::seal(QJsonDocument(newer).toJson(), true, testKey(), SealedRecord::indexLabel));
            },
            QStringLiteral("newerVersion(3)") },
        { "a newer journal",
            [](ArchiveFixture& f) { writeFile(f.store.journalURL(), QByteArray(1, '\x05')); },
            QStringLiteral("newerVersion(5)") },
        { "an index that does not decode",
            [](ArchiveFixture& f) {
                // Again a sound seal around unsuitable content: a failure to unseal would have the
                // history set aside instead.
                writeFile(f.store.indexURL(),
                    SealedRecord::seal(R"({"version":2})", true, testKey(), SealedRecord::indexLabel));
            },
            QStringLiteral(R"(undecodable("entries: the required member is missing"))") },
        { "a folder in the index's place",
            [](ArchiveFixture& f) {
                // The file has to go first, as a folder can't be made under a name that is taken.
                QFile::remove(f.store.indexURL());
                QDir().mkpath(f.store.indexURL());
            },
            QStringLiteral("open %1/index: Is a directory") },
        { "the key cannot be had",
            [](ArchiveFixture& f) { f.provider->failure = ClipboardKeyError::keychain(-25308); },
            QStringLiteral("Keychain error -25308 (The keyring is locked.)") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveFixture f;
        f.open();
        const QList<ClipboardEntry> stored = texts(2);
        f.save(stored);
        // No entry names this blob, so a successful open would sweep it. That it is still there at
        // the end shows that the failed open stopped before sweeping.
        const QUuid blob = QUuid::createUuid();
        writeFile(f.store.blobURL(blob), "a blob no entry names yet");
        c.prepare(f);
        // Only a text with a placeholder goes through arg, which warns when there is none to fill.
        const QString error = c.error.contains(QLatin1String("%1")) ? c.error.arg(f.store.folder) : c.error;
        const QStringList files = namesIn(f.store.folder);
        const QByteArray index = readFile(f.store.indexURL());

        f.relaunch();
        // The exception is kept as a pointer because describe takes any failure in that form,
        // whatever its type.
        const std::exception_ptr failure = thrownBy([&] { f.open(); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(ClipboardArchive::describe(failure), error);

        // Nothing is deleted, swept or written over until an open succeeds or the history is cleared.
        EXPECT_EQ(ClipboardArchive::describe(thrownBy([&] { f.save(texts(1)); })), error);
        const ClipboardIngest ingest
            = f.ingest(snapshot(ClipboardKind::text, { { { PasteboardType::plainText, QByteArray(9000, 'x') } } }));
        // An ingest does not throw the refusal; it returns a skip that carries the same text.
        EXPECT_EQ(ingest, ClipboardIngest::skipped(ClipboardIngestSkip::failed(error)));
        EXPECT_EQ(namesIn(f.store.folder), files);
        EXPECT_EQ(readFile(f.store.indexURL()), index);
        EXPECT_TRUE(fileExists(f.store.blobURL(blob)));

        // Clearing works even while the key can't be had, as the provider's failure is reset only
        // afterwards. It also ends the refusal, so the save below needs no open before it.
        f.removeAll();
        EXPECT_FALSE(f.store.exists());
        f.provider->failure.reset();
        EXPECT_GT(f.save(texts(1)), 0);
    }

    // A read error of the index (injected EIO) behaves the same, and an open that succeeds ends the refusal.
    ArchiveFixture f;
    f.open();
    f.save(texts(2));
    {
        FileFaults::Scope faults;
        FileFaults::failReads({ QStringLiteral("/Clipboard/index"), EIO });
        EXPECT_EQ(errorOf<Files::FileError>([&] { f.open(); })->code(), EIO);
        // Only reads of the index are made to fail, yet the save is refused as well, because the
        // failed open is remembered.
        EXPECT_TRUE(thrownBy([&] { f.save(texts(1)); }));
    }
    // The faults ended with the scope. The same archive can simply be opened again, without a
    // relaunch.
    EXPECT_EQ(f.open().entries.size(), 2);
    f.save(texts(3));
}

// Leftovers of interrupted runs are removed on open, both where there is no index yet and where
// stored entries name some of the blobs.
TEST(ClipboardArchive, OpeningSweepsStrayBlobs)
{
    ArchiveFixture f;
    const QUuid stray = QUuid::createUuid();
    writeFile(f.store.blobURL(stray), "left by a stopped run");
    writeFile(f.store.blobsURL() + "/.staging.tmp", "cut short");
    writeFile(f.store.folder + "/.index.0F8FAD5B.tmp", "cut short");
    const ClipboardArchive::Opened opened = f.open();
    EXPECT_TRUE(opened.entries.isEmpty());
    EXPECT_FALSE(opened.discarded);
    // All three planted files are gone, but the count is 2, which fits the two under the blobs
    // folder: the unfinished index is cleared without being counted.
    EXPECT_EQ(opened.strayCount, 2);
    EXPECT_TRUE(f.blobNames().isEmpty());
    EXPECT_EQ(namesIn(f.store.folder), QStringList({ "Blobs" }));

    const ClipboardIngest ingest = f.ingest(snapshot(ClipboardKind::image, { { { PasteboardType::png, imageFile(200, 120, "png") } } }));
    ASSERT_EQ(ingest.kind(), ClipboardIngest::Case::added);
    f.save({ ingest.entry() });
    writeFile(f.store.blobURL(QUuid::createUuid()), "another");
    f.relaunch();
    EXPECT_EQ(f.open().strayCount, 1);
    // Three files lay there before the open. The image and its thumbnail are named by the saved
    // entry and stay; only the added one goes.
    EXPECT_EQ(f.blobNames().size(), 2);
}

// Damages a journal or takes away its index, then checks how much comes back and what happens to
// the blobs of the entries that do not. Bytes that might still be of use are set aside; a write
// that merely stopped early is not.
TEST(ClipboardArchive, AJournalOrIndexThatCannotBeReadWholeLosesNoBytes)
{
    // Three copies with blobs: the first in the index, the next two as journal records.
    const auto stored = [](ArchiveFixture& f) {
        f.open();
        QList<ClipboardEntry> list;
        for (quint32 i = 0; i < 3; ++i) {
            const ClipboardIngest ingest
                = f.ingest(snapshot(ClipboardKind::image, { { { PasteboardType::png, imageFile(64, 48, "png", i) } } }));
            // The newest copy goes first, as in a real history, so the oldest are at the end of
            // the list.
            list.prepend(ingest.entry());
            f.save(list);
        }
        EXPECT_TRUE(fileExists(f.store.journalURL()));
        return list;
    };
    const auto cutTo = [](const QString& path, qint64 size) { QFile(path).resize(size); };

    const struct {
        const char* name;
        std::function<void(ArchiveFixture&)> damage;
        int kept; // how many of the oldest copies come back
        // True where a complete record has been altered or the journal has lost its index, false
        // where the last record merely ends too early.
        bool journalSetAside;
    } cases[] = {
        { "a flipped bit in the last record",
            [](ArchiveFixture& f) {
                QByteArray journal = readFile(f.store.journalURL());
                // Twenty bytes from the end is inside the last record, so the index and the first
                // record still give two copies.
                journal[journal.size() - 20] = char(journal[journal.size() - 20] ^ 0x04);
                writeFile(f.store.journalURL(), journal);
            },
            2, true },
        { "a flipped bit in the first record",
            [](ArchiveFixture& f) {
                QByteArray journal = readFile(f.store.journalURL());
                // Ten bytes past the header is inside the first record. The second record is
                // intact but is not applied either, since records build on those before them, so
                // only the copy in the index is left.
                journal[ClipboardStore::journalHeaderSize + 10] = char(journal[ClipboardStore::journalHeaderSize + 10] ^ 0x04);
                writeFile(f.store.journalURL(), journal);
            },
            1, true },
        { "a torn last record",
            [&](ArchiveFixture& f) { cutTo(f.store.journalURL(), QFileInfo(f.store.journalURL()).size() - 7); }, 2,
            false },
        { "no index beside the journal", [](ArchiveFixture& f) { QFile::remove(f.store.indexURL()); }, 0, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveFixture f;
        const QList<ClipboardEntry> list = stored(f);
        c.damage(f);
        // Read after the damage, because the journal must be set aside just as it was found.
        const QByteArray journal = readFile(f.store.journalURL());
        const QStringList blobs = f.blobNames();
        ASSERT_EQ(blobs.size(), 6); // an image and its thumbnail each

        f.relaunch();
        const ClipboardArchive::Opened opened = f.open();
        // Even with the index gone the history does not count as discarded; the journal set aside
        // is the only sign of the loss.
        EXPECT_FALSE(opened.discarded);
        // With 2 kept, mid(1) leaves out the newest copy; with 1 kept, mid(2) leaves the oldest;
        // with 0 kept, mid(3) is empty.
        EXPECT_EQ(opened.entries, list.mid(3 - c.kept));
        EXPECT_EQ(opened.setAside.size(), c.journalSetAside ? 1 : 0);
        if (c.journalSetAside) {
            // Kept byte for byte, with every blob its records may name, also through later openings.
            EXPECT_EQ(readFile(opened.setAside.first()), journal);
            EXPECT_EQ(opened.strayCount, 0);
            f.relaunch();
            EXPECT_EQ(f.open().strayCount, 0);
            EXPECT_EQ(f.blobNames(), blobs);
        } else {
            // A write a crash cut short is simply cut off, and its image is a stray.
            EXPECT_EQ(opened.strayCount, 2);
        }
        // Restoring reads the blobs, so this shows that the sweep spared those of the entries that
        // came back.
        for (const ClipboardEntry& entry : opened.entries)
            EXPECT_NO_THROW(f.restore(entry));
    }
}

// The size is checked before any content is read. One byte over the largest allowed size is enough
// to be refused, for the index and for the journal.
TEST(ClipboardArchive, FilesFarTooLongAreRefusedBeforeReading)
{
    for (const auto& [name, largest] : { std::pair { "index", ClipboardStore::largestIndexFile },
             std::pair { "journal", ClipboardStore::largestJournalFile } }) {
        SCOPED_TRACE(name);
        ArchiveFixture f;
        f.open();
        f.save(texts(2));
        const QString path = f.store.folder + "/" + name;
        // Empties the index, or creates the journal, which a single save has not made yet. Growing
        // the empty file then leaves nothing but a hole.
        writeFile(path, "");
        // Sparse: no disk is spent, and a reader that read it whole would take seconds and gigabytes.
        ASSERT_TRUE(QFile(path).resize(largest + 1));
        const QStringList names = namesIn(f.store.folder);
        f.relaunch();
        const auto error = errorOf<Files::FileError>([&] { f.open(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), EFBIG);
        // A second open fails in the same way, so the first attempt changed nothing that would let
        // the file through.
        EXPECT_TRUE(ClipboardArchive::describe(thrownBy([&] { f.open(); })).contains("File too large"));
        // Refused, and left as it is.
        EXPECT_EQ(QFileInfo(path).size(), largest + 1);
        EXPECT_EQ(namesIn(f.store.folder), names);
    }
}

// Tests the three limits that make a save fold the journal into a new index: 500 records,
// 1,000,000 bytes beside a small index, and half the index's size beside a large one.
TEST(ClipboardArchive, TheJournalGrowsUpToItsLimits)
{
    ArchiveFixture f;
    f.open();
    QList<ClipboardEntry> list = texts(5);
    f.save(list);
    const QByteArray firstIndex = readFile(f.store.indexURL());
    for (int i = 0; i < 500; ++i) {
        // Changes one entry at a time, in turn, so every save adds exactly one record and the loop
        // ends with 500 of them.
        list[i % 5].lastCopied = list[i % 5].lastCopied + 1;
        f.save(list);
    }
    EXPECT_EQ(readFile(f.store.indexURL()), firstIndex);
    EXPECT_TRUE(fileExists(f.store.journalURL()));
    // The 501st change finds the journal full, so the save writes the index anew and removes the
    // journal.
    list[0].recognizedText = QStringLiteral("501");
    const qint64 rewritten = f.save(list);
    EXPECT_EQ(rewritten, sizeOf(f.store.indexURL()));
    EXPECT_FALSE(fileExists(f.store.journalURL()));
    f.relaunch();
    EXPECT_EQ(f.open().entries, list);

    // A small index: the journal may reach 1,000,000 bytes.
    list = { bulky(1, 0) };
    f.save(list);
    // The save above may have gone into the journal as changes to the five texts. Clearing and
    // saving again puts the entry into a fresh index with no journal beside it.
    f.removeAll();
    f.save(list);
    qint64 journal = 0;
    // Each round adds about 110 KB, so some ten rounds reach the limit. The size is compared
    // before a record is added: the last append may pass the limit, and only the next save
    // rewrites the index.
    for (quint32 i = 1; journal < 1'000'000; ++i) {
        list.prepend(bulky(10, i));
        f.save(list);
        journal = sizeOf(f.store.journalURL());
        ASSERT_GT(journal, 0) << "appended while the journal was under its limit";
    }
    list.prepend(bulky(1, 999));
    f.save(list);
    EXPECT_FALSE(fileExists(f.store.journalURL()));

    // An index of 2,000,000 bytes or more: the journal may reach half of it.
    f.removeAll();
    list.clear();
    for (quint32 i = 0; i < 28; ++i)
        list.append(bulky(10, 1000 + i));
    f.save(list);
    const qint64 index = sizeOf(f.store.indexURL());
    // The 28 entries hold 28 * 10 * 8192 = 2,293,760 random bytes, which puts the index over the
    // mark. The part below would test the wrong limit with a smaller one.
    ASSERT_GE(index, 2'000'000);
    journal = 0;
    for (quint32 i = 0; journal < index / 2; ++i) {
        list.prepend(bulky(10, 2000 + i));
        f.save(list);
        journal = sizeOf(f.store.journalURL());
        ASSERT_GT(journal, 0);
    }
    // A journal beyond 1,000,000 bytes that was not folded shows that the limit in force was half
    // of the index.
    EXPECT_GT(journal, 1'000'000);
    list.prepend(bulky(1, 3000));
    f.save(list);
    EXPECT_FALSE(fileExists(f.store.journalURL()));
    f.relaunch();
    EXPECT_EQ(f.open().entries, list);
}

// The archive must notice that the journal is no longer the one it appended to. A record for "two"
// added to the foreign file would leave "one" out of the next start.
TEST(ClipboardArchive, AJournalReplacedBehindItsBackMakesTheSaveWriteTheIndex)
{
    ArchiveFixture f;
    f.open();
    QList<ClipboardEntry> list = texts(3);
    f.save(list);
    list.prepend(textEntry(QStringLiteral("one")));
    f.save(list);
    // The first byte is the version, here one that is not newer, so the file is not refused for
    // that reason; the rest has nothing to do with the records written so far.
    writeFile(f.store.journalURL(), QByteArray(1, '\x01') + QByteArray(32, 'o'));
    list.prepend(textEntry(QStringLiteral("two")));
    const qint64 rewritten = f.save(list);
    EXPECT_EQ(rewritten, sizeOf(f.store.indexURL()));
    EXPECT_FALSE(fileExists(f.store.journalURL()));
    f.relaunch();
    EXPECT_EQ(f.open().entries, list);
}

// A save that fails for lack of room must leave the stored files usable, whether the program goes
// on and saves again or stops right there.
TEST(ClipboardArchive, ADiskThatFillsUpLosesNothingStored)
{
    ArchiveFixture f;
    f.open();
    QList<ClipboardEntry> list = texts(3);
    f.save(list);
    list.prepend(textEntry(QStringLiteral("journaled")));
    f.save(list);
    // The state last saved with success, which is what a start after a failed save has to find.
    const QList<ClipboardEntry> stored = list;
    list.prepend(textEntry(QStringLiteral("no room")));
    {
        FileFaults::Scope faults;
        FileFaults::failWrites({ f.store.folder, ENOSPC, 0, 7 });
        const auto error = errorOf<Files::FileError>([&] { f.save(list); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), ENOSPC);
        // No temporary file is left behind, which would take up room on a disk that has none.
        EXPECT_EQ(namesIn(f.store.folder), QStringList({ "Blobs", "index", "journal" }));
    }
    // With room again, the next save writes everything, and a relaunch finds it.
    f.save(list);
    f.relaunch();
    EXPECT_EQ(f.open().entries, list);

    // The second fixture skips the later save that worked, so its relaunch sees the files as the
    // failed save left them.
    ArchiveFixture g;
    g.open();
    g.save(stored);
    {
        FileFaults::Scope faults;
        FileFaults::failWrites({ g.store.folder, ENOSPC });
        EXPECT_TRUE(thrownBy([&] { g.save(list); }));
    }
    g.relaunch();
    EXPECT_EQ(g.open().entries, stored);
}

// Folding the journal is optional as long as records can still be added. When the new index can't
// be written, the save goes past the journal's limit instead of failing.
TEST(ClipboardArchive, ADiskWithRoomForARecordButNotTheIndexGoesOnWithTheJournal)
{
    ArchiveFixture f;
    f.open();
    QList<ClipboardEntry> list = { bulky(1, 0) };
    f.save(list);
    for (quint32 i = 1; sizeOf(f.store.journalURL()) < 1'000'000; ++i) {
        list.prepend(bulky(10, i));
        f.save(list);
    }
    const QByteArray index = readFile(f.store.indexURL());
    FileFaults::Scope faults;
    // Matches the temporary file that a new index is written to, such as ".index.0F8FAD5B.tmp",
    // but not the journal, so appending still works.
    FileFaults::failWrites({ QStringLiteral("/.index."), ENOSPC });
    list.prepend(textEntry(QStringLiteral("past the journal's limit")));
    const qint64 bytes = f.save(list);
    // The sum of both sizes shows that the record was appended; a rewrite would have answered with
    // the index alone.
    EXPECT_EQ(bytes, sizeOf(f.store.indexURL()) + sizeOf(f.store.journalURL()));
    EXPECT_EQ(readFile(f.store.indexURL()), index);

    // The next start reads it all, though it can't fold the journal into a new index, and saves go on.
    f.relaunch();
    ClipboardArchive::Opened opened = f.open();
    EXPECT_EQ(opened.entries, list);
    // The open succeeds and hands the write error over as a pointer, so the caller gets the
    // entries and can still report the problem.
    EXPECT_EQ(errorOf<Files::FileError>([&] { std::rethrow_exception(opened.writeFailure); })->code(), ENOSPC);
    list.prepend(textEntry(QStringLiteral("after the start")));
    f.save(list);
    f.relaunch();
    EXPECT_EQ(f.open().entries, list);

    FileFaults::clear();
    f.relaunch();
    opened = f.open();
    EXPECT_EQ(opened.entries, list);
    EXPECT_FALSE(opened.writeFailure);
    // With room again, the start folds the journal that had outgrown its limit.
    EXPECT_FALSE(fileExists(f.store.journalURL()));
}

// Checks what can be read from a stored entry: its image, thumbnail, text and full set of
// representations. Having no such content gives an empty result, while content that is named but
// lost is an error.
TEST(ClipboardArchive, ReadingEntriesBack)
{
    ArchiveFixture f;
    f.open();
    const QByteArray png = imageFile(64, 64, "png");
    const QByteArray tiff = imageFile(64, 64, "tiff");
    auto added = [&](const PasteboardSnapshot& s) {
        const ClipboardIngest ingest = f.ingest(s);
        // An ASSERT can't be used here, since it returns without a value and the lambda has to
        // give back an entry.
        EXPECT_EQ(ingest.kind(), ClipboardIngest::Case::added);
        return ingest.entry();
    };

    const ClipboardEntry both = added(snapshot(ClipboardKind::image,
        { { { PasteboardType::tiff, tiff }, { PasteboardType::plainText, "caption" } },
            { { PasteboardType::png, png } } }));
    // The PNG is chosen although the TIFF comes first and belongs to an earlier item.
    EXPECT_EQ(Async::waitFor(f.archive->imageData(both)), png);
    const ClipboardEntry tiffOnly = added(snapshot(ClipboardKind::image, { { { PasteboardType::tiff, tiff } } }));
    EXPECT_EQ(Async::waitFor(f.archive->imageData(tiffOnly)), tiff);
    EXPECT_EQ(Async::waitFor(f.archive->imageData(textEntry(QStringLiteral("t")))), std::nullopt);

    const QList<ClipboardRestoredItem> restored = f.restore(both);
    ASSERT_EQ(restored.size(), 2);
    // Items and representations come back in the order they were copied, and the bytes are those
    // of the original.
    EXPECT_EQ(restored[0].representations,
        QList<PasteboardData>({ { PasteboardType::tiff, tiff }, { PasteboardType::plainText, "caption" } }));
    EXPECT_EQ(restored[1].representations, QList<PasteboardData>({ { PasteboardType::png, png } }));
    EXPECT_TRUE(Async::waitFor(f.archive->thumbnailData(*both.thumbnail)));
    EXPECT_EQ(Async::waitFor(f.archive->thumbnailData(QUuid::createUuid())), std::nullopt);

    // A blob that is gone, or a representation with neither data nor blob, cannot be read back.
    QFile::remove(f.store.blobURL(*tiffOnly.items[0].representations[0].blob));
    EXPECT_EQ(errorOf<ClipboardArchiveError>([&] { f.restore(tiffOnly); }), ClipboardArchiveError::unreadable());
    ClipboardEntry hollow = textEntry(QStringLiteral("h"));
    // The text is held inline, so taking it away leaves neither data nor a blob to read.
    hollow.items[0].representations[0].inlineData.reset();
    EXPECT_EQ(errorOf<ClipboardArchiveError>([&] { f.restore(hollow); }), ClipboardArchiveError::unreadable());

    const ClipboardEntry urlOverBadText = added(snapshot(ClipboardKind::text,
        { { { PasteboardType::plainText, "\xff\xfe not UTF-8" }, { PasteboardType::url, "https://example.org/" } } }));
    // The bytes 0xFF and 0xFE can't occur in UTF-8, so the plain text is passed over and the URL
    // is used.
    EXPECT_EQ(Async::waitFor(f.archive->richTextString(urlOverBadText)), QStringLiteral("https://example.org/"));
    const ClipboardEntry rtfOnly = added(snapshot(ClipboardKind::richText,
        { { { PasteboardType::rtf, R"({\rtf1\ansi{\fonttbl\f0 Helvetica;}\f0 Hello \b bold\b0\par world})" } } }));
    // Formatting is dropped and the paragraph mark becomes a line break.
    EXPECT_EQ(Async::waitFor(f.archive->richTextString(rtfOnly)), QStringLiteral("Hello bold\nworld"));
}

// Copied files are looked up again on restore. One that can't be found loses its URL but keeps its
// other representations.
TEST(ClipboardArchive, FileItemsAreFoundAgainWhileTheyExist)
{
    ArchiveFixture f;
    f.open();
    // Resolves symbolic links in the temporary path, so that the URLs found on restore can be
    // compared as they are.
    const QString folder = QFileInfo(f.dir.path()).canonicalFilePath();
    const QString there = folder + "/there.txt";
    const QString gone = folder + "/gone.txt";
    const QString renamed = folder + "/renamed.txt";
    const QString moved = folder + "/moved.txt";
    for (const QString& path : { there, gone, renamed, moved })
        writeFile(path, "t");
    auto item = [](const QString& path) {
        return QList<PasteboardData> { { PasteboardType::fileURL, QUrl::fromLocalFile(path).toEncoded() },
            { PasteboardType::plainText, QFileInfo(path).fileName().toUtf8() } };
    };
    const ClipboardIngest ingest
        = f.ingest(snapshot(ClipboardKind::files, { item(there), item(gone), item(renamed), item(moved) }));
    ASSERT_EQ(ingest.kind(), ClipboardIngest::Case::added);
    // The folder is made first: a file made after the removal could take the removed file's inode number.
    QDir().mkpath(folder + "/elsewhere");
    QFile::remove(gone);
    QFile::rename(renamed, folder + "/new name.txt");
    QFile::rename(moved, folder + "/elsewhere/moved.txt");

    const QList<ClipboardRestoredItem> restored = f.restore(ingest.entry());
    ASSERT_EQ(restored.size(), 4);
    EXPECT_EQ(restored[0].fileURL, QUrl::fromLocalFile(there));
    EXPECT_EQ(restored[1].fileURL, std::nullopt);
    // The file URL is left out as well, so that a paste does not offer a path that leads nowhere;
    // the name remains as text.
    EXPECT_EQ(restored[1].representations, QList<PasteboardData>({ { PasteboardType::plainText, "gone.txt" } }));
    // A file renamed in its folder is found again; one moved to another folder is not (the README says so).
    EXPECT_EQ(restored[2].fileURL, QUrl::fromLocalFile(folder + "/new name.txt"));
    EXPECT_EQ(restored[3].fileURL, std::nullopt);
}
