/*
 * Tests the history's life from opening to quitting: turning on and off, pausing, keeping, copying
 * back, deleting, and what happens when the key, the journal or the disk fails. A copy is put on a
 * fake pasteboard, poll notices the change and queues the read, and settle waits for the queue, so
 * a test that leaves out settle catches the state in between. Time passes only when a test moves
 * the clock, and pauses and write retries are judged at the next poll. Results are checked against
 * the entries, the files on disk and the exact log lines.
 */
#include "ClipboardKit/ClipboardHistory.h"
#include "Platform/Async/Run.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "support/SmallDisk.h"
#include "support/TestEnvironment.h"

#include "../ClipboardTestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>

using Pasteboard::FakeCopy;
using Pasteboard::Representation;
using Status = ClipboardHistory::Status;
using CopyResult = ClipboardHistory::CopyResult;

namespace {

const QString ownID = QStringLiteral("com.zelvix.vantorelle");

// Holds what the history is given from outside, so a test can change it while the history runs or
// build a second history on the same folder and keys.
class ClipboardHistoryTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ClipboardSettingsStore settings { ClipboardSettings {} };
    Pasteboard::FakePasteboard pasteboard;
    std::shared_ptr<ClipboardTest::ScriptedKeyProvider> keys = std::make_shared<ClipboardTest::ScriptedKeyProvider>();
    std::optional<QString> front;
    ClipboardDate clock { 1000 };
    QStringList lines;
    // Declared after front, clock and lines, which its callbacks use through the fixture, so it is
    // destroyed before them.
    std::unique_ptr<ClipboardHistory> history;

    /// The data folder the history's folder is in.
    QString base = dir.path();

    QString folder() const { return base + QStringLiteral("/Clipboard"); }

    // Builds the history without starting it, so a test can still connect signals or script a
    // failure. The folder is taken from base now; a later change of base takes effect at the next
    // call.
    void make()
    {
        history = std::make_unique<ClipboardHistory>(settings, ClipboardStore { folder() }, keys, pasteboard,
            [] { return true; }, [this] { return front; }, ownID);
        history->log = [this](const QString& line) { lines.append(line); };
        history->now = [this] { return clock; };
    }

    // Returns without waiting for the queue, so a test can see the status during the change or
    // change the setting again before the first change is carried out.
    void setEnabled(bool on)
    {
        settings.modify([&](ClipboardSettings& s) { s.isEnabled = on; });
        history->applySettings();
    }

    /// A started, ready history.
    void open()
    {
        make();
        settings.modify([](ClipboardSettings& s) { s.isEnabled = true; });
        history->start();
        settle();
        ASSERT_EQ(history->status(), Status::ready());
        // Drops the line about the opening, so a test can compare the whole list with what it
        // caused itself.
        lines.clear();
    }

    void settle() { Async::waitFor(history->settle()); }

    // One poll for one copy. A copy put directly on the pasteboard before this call is passed
    // over, since the poll reads what is there now.
    void copy(FakeCopy copy)
    {
        pasteboard.copy(std::move(copy));
        history->poll();
        settle();
    }
    void copyText(const QByteArray& text) { copy({ { { { PasteboardType::plainText, text } } } }); }

    // In the history's order, the latest copy first.
    QStringList texts() const
    {
        QStringList result;
        for (const auto& entry : history->entries())
            result.append(entry.text);
        return result;
    }
    QStringList blobFiles() const { return QDir(folder() + QStringLiteral("/Blobs")).entryList(QDir::Files); }
};

} // namespace

// Follows the status through off, opening and ready, and back to off. The second start must change
// nothing.
TEST_F(ClipboardHistoryTest, OpensAndTurnsOffWithItsSettingsAndLogsEachStep)
{
    make();
    history->start();
    history->start();
    EXPECT_EQ(history->status(), Status::off());
    EXPECT_FALSE(history->isPolling());

    setEnabled(true);
    EXPECT_EQ(history->status(), Status::opening());
    settle();
    EXPECT_EQ(history->status(), Status::ready());
    EXPECT_TRUE(history->isPolling());
    // With no entries there are no blobs, so the index is all that takes up space.
    EXPECT_EQ(history->diskUsage(), history->indexSize());
    copyText("one");
    ASSERT_EQ(history->entries().size(), 1);

    setEnabled(false);
    // The status and the polling change at once, while the deletion is a job of the queue; hence
    // the entries and the folder are checked after settle.
    EXPECT_EQ(history->status(), Status::off());
    EXPECT_FALSE(history->isPolling());
    settle();
    EXPECT_TRUE(history->entries().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder()));
    EXPECT_EQ(lines.first(), "Clipboard: opened, 0 entries, Zero KB");
    EXPECT_EQ(lines.last(), "Clipboard: turned off, 1 entry deleted");
}

// A failed open is kept as a state with its reason. It is tried again when the setting goes from
// off to on, not whenever settings are applied, so changing another setting leaves it alone.
TEST_F(ClipboardHistoryTest, AFailedOpenIsUnavailableUntilTurnedOffAndRetriedWhenTurnedOn)
{
    keys->failure = ClipboardKeyError::keychain(-25300);
    make();
    history->start();
    setEnabled(true);
    settle();
    const QString text = ClipboardKeyError::keychain(-25300).description();
    EXPECT_EQ(history->status(), Status::unavailable(text));
    EXPECT_EQ(lines.last(), "Clipboard: couldn't open the history: " + text);
    settings.modify([](ClipboardSettings& s) { s.maximumEntries = 5; });
    history->applySettings();
    settle();
    EXPECT_EQ(history->status(), Status::unavailable(text)) << "no retry while it stays on";

    setEnabled(false);
    EXPECT_EQ(history->status(), Status::off());
    // Turning off normally deletes the history, but one that could not be opened stays on disk.
    // The line is there without a settle, as there is no deletion to queue.
    EXPECT_EQ(lines.last(), "Clipboard: turned off; the history that couldn't be opened is left on disk");

    // The history shares this provider object, so clearing the failure here reaches its next open.
    keys->failure.reset();
    setEnabled(true);
    settle();
    EXPECT_EQ(history->status(), Status::ready());
}

// The damage lies in the last record, so the entry before it must survive, the damaged journal
// must be kept beside the new one, and the user must be told about it at one start and not at the
// next.
TEST_F(ClipboardHistoryTest, AJournalThatCannotBeReadWholeIsKeptAndSaidOnce)
{
    open();
    copyText("one");
    copyText("two");
    const QString journal = folder() + QStringLiteral("/journal");
    QFile file(journal);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    ASSERT_GT(bytes.size(), 40);
    // Flips one bit five bytes before the end, which falls into the record of "two" and leaves
    // that of "one" whole.
    bytes[bytes.size() - 5] = char(bytes[bytes.size() - 5] ^ 0x01);
    // Reading left the position at the end; without going back, the bytes would be appended
    // instead of replacing the old ones.
    file.seek(0);
    file.write(bytes);
    file.close();

    // The old history must be gone first: assigning in make builds the new one before it destroys
    // the old, and both would have the folder open.
    history.reset();
    QStringList told;
    const auto reopen = [&] {
        lines.clear();
        make();
        // Connected between make and start, so the signal of this very opening is not missed.
        QObject::connect(history.get(), &ClipboardHistory::unreadableFilesSetAside, history.get(),
            [&](const QStringList& paths) { told += paths; });
        history->start();
        settle();
    };
    reopen();
    EXPECT_EQ(texts(), QStringList { QStringLiteral("one") });
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().startsWith(journal + QStringLiteral(".damaged-"))) << told.first().toStdString();
    EXPECT_TRUE(lines.first().endsWith(
        QStringLiteral("; the journal couldn't be read from a damaged record on and was kept as ") + told.first()))
        << lines.first().toStdString();
    QFile kept(told.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The copy set aside is the journal as it was found, with the flipped bit and the records
    // before it.
    EXPECT_EQ(kept.readAll(), bytes);

    history.reset();
    reopen();
    EXPECT_EQ(told.size(), 1) << "said once";
}

// Without a settle between the two calls, the turn-off overtakes an open that is still under way.
// The failure is logged when it arrives, but must not change off into unavailable.
TEST_F(ClipboardHistoryTest, AnOpenThatFailsAfterTheTurnOffLeavesTheHistoryOff)
{
    keys->failure = ClipboardKeyError::keychain(-25300);
    make();
    history->start();
    setEnabled(true);
    setEnabled(false);
    settle();
    EXPECT_EQ(history->status(), Status::off());
    EXPECT_TRUE(lines.contains("Clipboard: couldn't open the history: " + keys->failure->description()));
    // The turn-off was queued before the open had failed, so it ends as an ordinary deletion of 0
    // entries, not as the history left on disk.
    EXPECT_EQ(lines.last(), "Clipboard: turned off, 0 entries deleted");
}

// The history keeps what changes on the pasteboard while it is ready and not paused. Each part
// makes a copy outside that time, or two between polls, and checks that no later poll brings it
// in.
TEST_F(ClipboardHistoryTest, KeepsOnlyCopiesMadeWhileKeepingAndReadsTwoChangesOnce)
{
    pasteboard.copy({ { { { PasteboardType::plainText, "there before" } } } });
    open();
    history->poll();
    settle();
    EXPECT_TRUE(history->entries().isEmpty()) << "what is on the pasteboard at the open is not kept";

    pasteboard.copy({ { { { PasteboardType::plainText, "older" } } } });
    copyText("newer");
    // Two changes lie before this poll but the pasteboard holds just the second, so there is one
    // entry and one log line; its 5 bytes are the letters of "newer".
    EXPECT_EQ(texts(), QStringList { "newer" });
    EXPECT_EQ(lines, QStringList { "Clipboard: kept text, 5 bytes on disk, from an unknown app, types "
                                   "[public.utf8-plain-text]" });

    history->pause(std::chrono::minutes(15));
    copyText("while paused");
    history->resume();
    // Moves the clock past the 15 minutes too, so the copy stays out even after the time at which
    // the pause would have ended by itself.
    clock = clock + 3600;
    history->poll();
    settle();
    EXPECT_EQ(texts(), QStringList { "newer" });

    history->pause(std::chrono::seconds(90));
    pasteboard.copy({ { { { PasteboardType::plainText, "made before the resume" } } } });
    // No poll saw the copy during this pause, so the resume itself has to take the pasteboard's
    // present content as already seen.
    history->resume();
    history->poll();
    settle();
    EXPECT_EQ(texts(), QStringList { "newer" }) << "a copy made before resume is never read";
}

TEST_F(ClipboardHistoryTest, ACopyMadeOnceTheHistoryIsReadyIsKeptThoughTheOpeningSweepStillRuns)
{
    // The sweep and save after the open await the disk (and the first seal); a copy made meanwhile is after the
    // open, so it is kept, not taken for what was there before.
    make();
    // The copy is made inside the signal, the earliest moment at which the history calls itself
    // ready. Connecting before the setting is turned on makes sure that moment is not missed.
    QObject::connect(history.get(), &ClipboardHistory::statusChanged, [this] {
        if (history->status() == Status::ready())
            pasteboard.copy({ { { { PasteboardType::plainText, "copied at once" } } } });
    });
    setEnabled(true);
    settle();
    history->poll();
    settle();
    EXPECT_EQ(texts(), QStringList { "copied at once" });
}

// A later pause replaces an earlier one, whether it is shorter or has no end. Unlike resume, a
// pause that runs out does not skip what is on the pasteboard: the poll that finds it over also
// keeps the copy.
TEST_F(ClipboardHistoryTest, APauseThatRanOutEndsAtTheNextTickWhichKeepsTheCopy)
{
    open();
    history->pause(std::chrono::seconds(90));
    // The end is stored as a moment, here 1000 + 90 = 1090, and in the settings rather than in the
    // history object.
    EXPECT_EQ(settings.settings().pausedUntil, clock + 90);
    history->pause(std::chrono::seconds(30));
    history->pause();
    EXPECT_EQ(settings.settings().pausedUntil, ClipboardDate::distantFuture());
    // The last pause has to have an end again, or the clock could never pass it. The log gives
    // whole minutes rounded down: 90 seconds is 1 min and 30 seconds is 0 min.
    history->pause(std::chrono::seconds(90));
    EXPECT_EQ(lines, (QStringList { "Clipboard: paused for 1 min", "Clipboard: paused for 0 min",
                         "Clipboard: paused until resumed", "Clipboard: paused for 1 min" }));
    lines.clear();

    // 1000 + 91 = 1091, one second past the end at 1090.
    clock = clock + 91;
    copyText("after the pause");
    EXPECT_FALSE(settings.settings().pausedUntil.has_value());
    EXPECT_EQ(lines.first(), "Clipboard: pause over");
    EXPECT_EQ(texts(), QStringList { "after the pause" });
}

// A copy can name its writer in a marker, and that name decides before the app in front does. The
// three copies are an excluded marker with a harmless app in front, no marker with the excluded
// app in front, and no marker with the harmless app.
TEST_F(ClipboardHistoryTest, TheWritersMarkerDecidesExclusionBeforeTheAppInFront)
{
    settings.modify([](ClipboardSettings& s) { s.excludedApps = { QStringLiteral("org.keepassxc.KeePassXC") }; });
    open();
    front = QStringLiteral("org.gnome.TextEditor");
    copy({ { { { PasteboardType::plainText, "secret" },
        { PasteboardType::source, "org.keepassxc.KeePassXC" } } } });
    EXPECT_TRUE(history->entries().isEmpty());
    // The marker itself is not listed among the types, as it says who wrote the copy and is no
    // content.
    EXPECT_EQ(lines.last(),
        "Clipboard: skipped, from an excluded app (org.keepassxc.KeePassXC), types [public.utf8-plain-text]");

    front = QStringLiteral("org.keepassxc.KeePassXC");
    copyText("no marker, judged by the app in front");
    EXPECT_TRUE(history->entries().isEmpty());

    front = QStringLiteral("org.gnome.TextEditor");
    copyText("kept");
    ASSERT_EQ(history->entries().size(), 1);
    // Without a marker the app in front is also what the entry records as its source.
    EXPECT_EQ(history->entries().first().sourceBundleID, "org.gnome.TextEditor");
}

// Copying the same content again makes no second entry. The old one moves to the top with its id
// and first date, and its last date goes from 1000 to 1010.
TEST_F(ClipboardHistoryTest, ACopyAgainMovesTheEntryUpWithItsIdentity)
{
    open();
    copyText("same");
    copyText("other");
    // A copy of the entry, since the list is reordered below. The last one is "same", the older of
    // the two.
    const ClipboardEntry first = history->entries().last();
    clock = clock + 10;
    copyText("same");
    ASSERT_EQ(texts(), (QStringList { "same", "other" }));
    EXPECT_EQ(history->entries().first().id, first.id);
    EXPECT_EQ(history->entries().first().firstCopied, first.firstCopied);
    EXPECT_EQ(history->entries().first().lastCopied, clock);
    EXPECT_EQ(lines.last(), "Clipboard: copied again, moved up (text)");
}

// Turns the history off at two points of a copy's way: while its read waits in the queue, and
// while it is being read. The 20000 bytes are too many to be stored inline, so a blob file would
// show that something was left behind.
TEST_F(ClipboardHistoryTest, TurningOffWithAReadQueuedLeavesNoEntryAndNoBlob)
{
    open();
    pasteboard.copy({ { { { PasteboardType::plainText, QByteArray(20000, 'x') } } } });
    history->poll();
    setEnabled(false);
    settle();
    EXPECT_TRUE(history->entries().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder()));
    EXPECT_FALSE(lines.join('\n').contains("kept"));

    // Turned off while the archive stores the copy: its blob is removed again, nothing named in the history.
    setEnabled(true);
    settle();
    pasteboard.onData = [this](const QString&) {
        pasteboard.onData = nullptr;
        // On again straight after off, so the history ends up ready and the copy could pass as a
        // current one. The turn-off in between is what must rule it out.
        QMetaObject::invokeMethod(history.get(), [this] { setEnabled(false); setEnabled(true); });
    };
    copyText(QByteArray(20000, 'y'));
    settle();
    EXPECT_TRUE(history->entries().isEmpty());
    EXPECT_TRUE(blobFiles().isEmpty());
}

// What the app writes itself is kept by the write, not by a later poll. The poll has to recognise
// the change as its own, or the same text would be read and logged a second time.
TEST_F(ClipboardHistoryTest, OwnWritesAreKeptAsTheAppsAndNeverReadBack)
{
    open();
    ASSERT_TRUE(history->writeToPasteboard({ { PasteboardType::plainText, "recognized text" } }));
    // The marker goes last, behind the content, and names this app as the writer.
    EXPECT_EQ(pasteboard.item().last(), (Representation { PasteboardType::source, ownID.toUtf8() }));
    settle();
    history->poll();
    settle();
    ASSERT_EQ(history->entries().size(), 1);
    EXPECT_TRUE(history->entries().first().isFromVantorelle);
    EXPECT_EQ(history->entries().first().sourceBundleID, ownID);
    EXPECT_EQ(lines.size(), 1) << "the poll neither read nor logged the own write";

    history->pause();
    // A pause stops the keeping, not the writing: the pasteboard gets the text but no entry is
    // made.
    ASSERT_TRUE(history->writeToPasteboard({ { PasteboardType::plainText, "while paused" } }));
    settle();
    EXPECT_EQ(history->entries().size(), 1);
}

// An entry of files stores where they are, so what it can give back depends on the disk at that
// moment. The test removes the files one after the other and compares copy back, preview and
// filesExist, then turns to rich text.
TEST_F(ClipboardHistoryTest, CopyBackServesWhatIsLeftOfAnEntry)
{
    open();
    const QString a = dir.filePath(QStringLiteral("a.txt"));
    const QString b = dir.filePath(QStringLiteral("b.txt"));
    for (const QString& path : { a, b }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("content");
    }
    const QByteArray urlA = QUrl::fromLocalFile(a).toEncoded();
    const QByteArray urlB = QUrl::fromLocalFile(b).toEncoded();
    copy({ { { { PasteboardType::fileURL, urlA }, { PasteboardType::plainText, "a.txt" } },
        { { PasteboardType::fileURL, urlB } } } });
    ASSERT_EQ(history->entries().size(), 1);
    // Taken by value, so the same entry can be used after further copies have changed the list.
    const ClipboardEntry files = history->entries().first();
    EXPECT_TRUE(history->filesExist(files));

    // The second argument asks for plain text, which for files is their paths, one on each line.
    EXPECT_EQ(Async::waitFor(history->copyBack(files, true)), CopyResult::copied);
    EXPECT_EQ(pasteboard.readString(), a + '\n' + b);

    QFile::remove(a);
    EXPECT_EQ(Async::waitFor(history->copyBack(files)), CopyResult::copied);
    // The first item is left out whole: its plain text "a.txt" is not offered once the file it
    // stood for is gone.
    EXPECT_EQ(pasteboard.items(), (QList<QList<Representation>> { { { PasteboardType::fileURL, urlB } } }));
    EXPECT_EQ(lines.last(), "Clipboard: copied back (files, 1 item(s))");
    const auto preview = Async::waitFor(history->preview(files));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->fileURLs(), QList<QUrl> { QUrl::fromLocalFile(b) });

    QFile::remove(b);
    // Counted before the call, because unchanged content alone would not rule out that the same
    // item was written again.
    const int writes = pasteboard.writeCount();
    EXPECT_EQ(Async::waitFor(history->copyBack(files)), CopyResult::filesMissing);
    EXPECT_EQ(pasteboard.writeCount(), writes) << "the pasteboard is left as it was";
    EXPECT_EQ(lines.last(), "Clipboard: an entry's files are gone");
    EXPECT_FALSE(history->filesExist(files));
    EXPECT_EQ(Async::waitFor(history->preview(files)), ClipboardPreviewContent::files({}));

    copy({ { { { PasteboardType::rtf, "{\\rtf1 Hello {\\b bold}}" } } } });
    const ClipboardEntry rich = history->entries().first();
    ASSERT_EQ(rich.kind, ClipboardKind::richText);
    EXPECT_EQ(Async::waitFor(history->copyBack(rich, true)), CopyResult::copied);
    EXPECT_EQ(pasteboard.items(), (QList<QList<Representation>> { { { PasteboardType::plainText, "Hello bold" } } }));
    EXPECT_EQ(lines.last(), "Clipboard: copied back (richText, 1 item(s), as plain text)");
    // The copy back has changed the pasteboard, so the next poll finds a change. A new line, or
    // another entry at the top, would mean it took that change for a fresh copy.
    const qsizetype logged = lines.size();
    history->poll();
    settle();
    EXPECT_EQ(lines.size(), logged) << "the next poll ignores the copy back";
    EXPECT_EQ(history->entries().first().id, rich.id);
}

// Deletions, reads and clears run in the order they were asked for, so each one sees the result of
// those before it.
TEST_F(ClipboardHistoryTest, DeleteAndClearRunInQueueOrder)
{
    open();
    copyText("first");
    copyText(QByteArray(20000, 'b'));
    ASSERT_EQ(blobFiles().size(), 1);
    const ClipboardEntry big = history->entries().first();
    history->deleteEntry(big);
    // The second deletion finds no such entry any more and must do nothing, rather than fail or
    // take away another one.
    history->deleteEntry(big);
    settle();
    EXPECT_EQ(texts(), QStringList { "first" });
    EXPECT_TRUE(blobFiles().isEmpty());
    // The caller still holds the deleted entry, but its bytes are gone with the blob, so it cannot
    // be served.
    EXPECT_EQ(Async::waitFor(history->copyBack(big)), CopyResult::failed);

    pasteboard.copy({ { { { PasteboardType::plainText, "queued before the clear" } } } });
    history->poll();
    history->clear();
    settle();
    EXPECT_TRUE(history->entries().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder()));
    // The read was queued ahead of the clear, so its entry was made first and is counted: "first"
    // and the queued one make 2. The history stays ready, although its folder is gone until
    // something is written again.
    EXPECT_EQ(lines.last(), "Clipboard: cleared, 2 entries deleted");
    EXPECT_EQ(history->status(), Status::ready());
}

// Crosses two kinds of refusal with three endings. In each case 3 copies are stored and 4 more are
// refused but shown; those 4 are then written by a retry, written at the quit, or reported as
// lost. A second history on the same folder shows what reached the disk.
TEST_F(ClipboardHistoryTest, CopiesShownWhileTheDiskRefusesThemAreWrittenLaterOrCountedAtQuit)
{
    enum class Refusal { full, readOnly };
    enum class Ending { roomBeforeQuit, roomAtQuit, noRoom };
    const struct {
        const char* name;
        Refusal refusal;
        Ending ending;
    } cases[] = {
        { "full, room again before the quit", Refusal::full, Ending::roomBeforeQuit },
        { "full, room again at the quit", Refusal::full, Ending::roomAtQuit },
        { "full until after the quit", Refusal::full, Ending::noRoom },
        { "read-only, writable again before the quit", Refusal::readOnly, Ending::roomBeforeQuit },
        { "read-only, writable again at the quit", Refusal::readOnly, Ending::roomAtQuit },
        { "read-only until after the quit", Refusal::readOnly, Ending::noRoom },
    };
    // Random letters of nearly the inline limit: every journal record then needs fresh blocks of the disk, where a
    // short one could still slip into the last block of the journal.
    QRandomGenerator random(79);
    const auto copyLetters = [&] {
        QByteArray text(8000, Qt::Uninitialized);
        for (char& c : text)
            c = char('a' + random.bounded(26));
        copyText(text);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir place;
        // Declared after place, so the disk is taken down before the folder it lies in is removed.
        SmallDisk disk(place.filePath(QStringLiteral("data")));
        base = disk.path();
        // The loop variable refers into the array, so its address equals the start of the array in
        // the first case alone and the note is printed once.
        if (!disk.isReal() && &c == cases)
            std::fprintf(stderr, "no tmpfs may be mounted here: the disk's refusals are injected\n");
        open();
        for (int i = 0; i < 3; ++i)
            copyLetters();
        ASSERT_FALSE(history->writeFailure());

        const int code = c.refusal == Refusal::full ? ENOSPC : EROFS;
        // Undoes the refusal of this case; when it is called is what tells the three endings
        // apart.
        const auto giveBack = [&] { c.refusal == Refusal::full ? disk.makeRoom() : disk.makeWritable(); };
        c.refusal == Refusal::full ? disk.fill() : disk.makeReadOnly();
        for (int i = 0; i < 4; ++i)
            copyLetters();
        EXPECT_EQ(history->entries().size(), 7) << "every copy is shown";
        ASSERT_TRUE(history->writeFailure());
        EXPECT_EQ(history->writeFailure()->unsavedCount, 4);
        try {
            // The failure is held as an exception pointer, so it has to be thrown again to read
            // its code.
            std::rethrow_exception(history->writeFailure()->error);
        } catch (const Files::FileError& error) {
            EXPECT_EQ(error.code(), code);
        } catch (...) {
            ADD_FAILURE() << "not the file system's refusal";
        }
        EXPECT_EQ(lines.filter(QStringLiteral("couldn't write the history")).size(), 1) << "said once, not per copy";

        if (c.ending == Ending::roomBeforeQuit) {
            // The clock has to move before the poll, since it is the poll that decides whether a
            // retry is due.
            const auto tick = [&](double seconds) {
                clock = clock + seconds;
                history->poll();
                settle();
            };
            tick(ClipboardHistory::firstWriteRetry);
            ASSERT_TRUE(history->writeFailure()) << "the first try again fails too";
            giveBack();
            // The first retry failed and doubled the wait. There is room by now, but one second
            // before the wait is over nothing is tried; the second that tick(1) adds makes it due.
            tick(2 * ClipboardHistory::firstWriteRetry - 1);
            EXPECT_TRUE(history->writeFailure()) << "the next try waits twice as long";
            tick(1);
            EXPECT_FALSE(history->writeFailure());
            EXPECT_TRUE(lines.contains("Clipboard: written again, 4 entries stored that couldn't be before"))
                << lines.join('\n').toStdString();
        } else if (c.ending == Ending::roomAtQuit) {
            // No poll follows, so the entries are still waiting when the quit begins and
            // saveBeforeQuit has to write them.
            giveBack();
        }
        lines.clear();
        history->saveBeforeQuit();
        switch (c.ending) {
        case Ending::roomBeforeQuit:
            EXPECT_TRUE(lines.isEmpty()) << "nothing left to write at the quit";
            break;
        case Ending::roomAtQuit:
            EXPECT_EQ(lines, QStringList { "Clipboard: written at quit, 4 entries stored that couldn't be before" });
            break;
        case Ending::noRoom:
            ASSERT_EQ(lines.size(), 1);
            EXPECT_TRUE(lines.first().startsWith(
                "Clipboard: quitting with 4 entries not stored, the history couldn't be written: "))
                << lines.first().toStdString();
            break;
        }
        // Closes the history before the next one opens the same folder, so the entries seen below
        // come from the disk and not from memory.
        history.reset();

        // The next start, on a disk that may still refuse to be written: what was written is all there.
        lines.clear();
        make();
        history->start();
        settle();
        ASSERT_EQ(history->status(), Status::ready());
        // Without room the 4 refused copies are lost and the 3 stored before remain; otherwise all
        // 3 + 4 = 7 are there.
        EXPECT_EQ(history->entries().size(), c.ending == Ending::noRoom ? 3 : 7);
        EXPECT_FALSE(history->writeFailure()) << "nothing is waiting to be written";
        // The disk still refuses writes here. Opening must work all the same, with the entries
        // read from a journal that stays as it is.
        if (c.ending == Ending::noRoom) {
            EXPECT_TRUE(lines.first().contains("; its journal stays, it couldn't be folded into the index: "))
                << lines.first().toStdString();
            copyLetters();
            ASSERT_TRUE(history->writeFailure()) << "the next copy finds the disk as it is";
            // The count starts afresh with the new history: the 4 lost at the quit are not part of
            // it.
            EXPECT_EQ(history->writeFailure()->unsavedCount, 1);
        }
        // The disk goes away at the end of this round, so the history on it must be closed first.
        history.reset();
    }
}
