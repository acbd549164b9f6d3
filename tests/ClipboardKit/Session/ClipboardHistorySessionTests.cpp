// The clipboard history on a real X server and keyring: other programs own the clipboard (well or badly) through
// the clipboard-owner helper, and the history keeps, skips and serves their copies.
#include "ClipboardKit/ClipboardHistory.h"
#include "Platform/Async/Run.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using TestEnvironment::waitUntil;

namespace {

// Handed to the history as its own identifier; the copy-back test expects these same bytes under
// the source target after an own write.
const QString ownID = QStringLiteral("com.zelvix.vantorelle");

/// Another program owning the clipboard until it quits or another client takes it.
class Owner {
public:
    // Blocks until the helper has printed a full line or has exited. An exit ends the wait early;
    // the line read then isn't "ready", so m_ready stays false and the test fails at isReady()
    // instead of waiting on a clipboard that nobody owns.
    explicit Owner(const QStringList& arguments)
    {
        m_process.start(QStringLiteral(VANTORELLE_CLIPBOARD_OWNER), arguments);
        m_ready = m_process.waitForStarted(10000) && waitUntil([&] {
            m_process.waitForReadyRead(5);
            return m_process.canReadLine() || m_process.state() == QProcess::NotRunning;
        }) && m_process.readLine() == "ready\n";
    }
    ~Owner() { quit(); }
    bool isReady() const { return m_ready; }
    // Kills the helper instead of asking it to stop, so it can't hand anything over; the X server
    // drops its ownership when the connection closes. Waiting for the end keeps QProcess from
    // being destroyed while its child still runs. A second call, such as the destructor's after an
    // explicit quit, returns at once.
    void quit()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
    bool m_ready = false;
};

class ClipboardHistorySession : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ClipboardSettingsStore settings { [] {
        ClipboardSettings s;
        s.isEnabled = true;
        return s;
    }() };
    Pasteboard::SystemPasteboard pasteboard;
    // A fresh UUID in the service name gives each test its own key in the real keyring, apart from
    // other runs and from a user's own entries.
    std::shared_ptr<ClipboardKeychain> keys = std::make_shared<ClipboardKeychain>(
        QStringLiteral("com.zelvix.vantorelle.test-%1.clipboard").arg(QUuid::createUuid().toString(QUuid::Id128)),
        QStringLiteral("archive key"), QStringLiteral("Vantorelle test clipboard history"));
    QStringList lines;
    // Declared last and so destroyed first, before the settings, pasteboard and keys it was built
    // from and before `lines`, which its log callback writes to.
    std::unique_ptr<ClipboardHistory> history;

    void SetUp() override { ASSERT_TRUE(pasteboard.watchesChanges()); }
    // Runs even when SetUp failed or open() was never reached, hence the null check. Pending work
    // settles before the key is deleted, so that no work still under way finds its key gone.
    void TearDown() override
    {
        if (history)
            Async::waitFor(history->settle());
        keys->deleteKey();
    }

    QString folder() const { return dir.filePath(QStringLiteral("Clipboard")); }

    // May be called again in the same test: the folder and keys stay the same, so a second history
    // has to read what the first one stored. The log callback is set before start(), so lines
    // written during the start are caught too.
    void open()
    {
        history = std::make_unique<ClipboardHistory>(settings, ClipboardStore { folder() }, keys, pasteboard,
            [] { return true; }, [] { return std::nullopt; }, ownID);
        history->log = [this](const QString& line) { lines.append(line); };
        history->start();
        ASSERT_TRUE(waitUntil([&] { return history->status() == ClipboardHistory::Status::ready(); }));
    }

    // Writes input for the helper beside folder(), not inside it, so the tests that search the
    // stored files don't come across their own input.
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        return path;
    }

    bool logged(const QString& text) const { return lines.join(QLatin1Char('\n')).contains(text); }

    /// Waits until the history logs a line containing `text`.
    bool waitForLine(const QString& text) { return waitUntil([&] { return logged(text); }, 30000); }

    // Expects exactly one entry more than before, at the front of the list, whatever the history
    // already holds. The owner is killed on return, so the text no longer has a living owner when
    // the caller goes on.
    void keepText(const QByteArray& text)
    {
        // Read before the owner starts, so the new copy can't already be counted in it.
        const qsizetype count = history->entries().size();
        Owner owner({ QStringLiteral("--text"), QString::fromUtf8(text) });
        ASSERT_TRUE(owner.isReady());
        ASSERT_TRUE(waitUntil([&] { return history->entries().size() == count + 1; })) << lines.join('\n').toStdString();
        EXPECT_EQ(history->entries().first().text, QString::fromUtf8(text));
    }
};

// Random pixels hardly compress, so the PNG stays near its raw size: 1100 x 1100 pixels at 3 bytes
// each make 3,630,000 bytes.
QByteArray noisePng(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = random->generate();
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

// Makes three copies of different kinds, then closes the history and opens another on the same
// folder and key. The entries must come back equal, and the stored files must not show the copied
// text.
TEST_F(ClipboardHistorySession, KeepsTextALargeImageAndFilesSealedAcrossARestart)
{
    open();
    const QByteArray text = "Testo segreto del clipboard: àèìòù 42";
    keepText(text);

    const QByteArray png = noisePng(1100);
    // Beyond 3,000,000 bytes the image is far over the helper's default piece of 262144, so it
    // arrives by INCR in at least 12 pieces and a closing empty one.
    ASSERT_GT(png.size(), 3'000'000);
    {
        // Offers two image formats, but the history should store the PNG alone. The JPEG's bytes
        // are no real image, so a mix-up would show in the comparison below.
        Owner owner({ QStringLiteral("--data"), QStringLiteral("image/png"), file(QStringLiteral("noise.png"), png),
            QStringLiteral("--data"), QStringLiteral("image/jpeg"), file(QStringLiteral("other.jpg"), "not kept") });
        ASSERT_TRUE(owner.isReady());
        ASSERT_TRUE(waitUntil([&] { return history->entries().size() == 2; })) << lines.join('\n').toStdString();
    }
    const ClipboardEntry image = history->entries().first();
    EXPECT_EQ(image.kind, ClipboardKind::image);
    EXPECT_EQ(Async::waitFor(history->archive().imageData(image)), png);
    EXPECT_EQ(image.items.first().representations.size(), 1) << "one image format only";

    const QString a = file(QStringLiteral("report.pdf"), "%PDF");
    const QString b = file(QStringLiteral("notes.txt"), "notes");
    // The text/uri-list format ends each line with CR LF. The owner also offers the paths as plain
    // text, as file managers do, and the entry must still be of kind files.
    const QByteArray uris = QUrl::fromLocalFile(a).toEncoded() + "\r\n" + QUrl::fromLocalFile(b).toEncoded() + "\r\n";
    {
        Owner owner({ QStringLiteral("--data"), QStringLiteral("text/uri-list"), file(QStringLiteral("uris"), uris),
            QStringLiteral("--text"), a + '\n' + b });
        ASSERT_TRUE(owner.isReady());
        ASSERT_TRUE(waitUntil([&] { return history->entries().size() == 3; })) << lines.join('\n').toStdString();
    }
    const ClipboardEntry files = history->entries().first();
    EXPECT_EQ(files.kind, ClipboardKind::files);
    ASSERT_EQ(files.items.size(), 2);
    EXPECT_EQ(files.items[1].file->path, b);

    // Copied before the reset, because the list must outlive the history. settle() comes first so
    // that the reopened history finds finished files.
    const QList<ClipboardEntry> kept = history->entries();
    Async::waitFor(history->settle());
    history.reset();
    open();
    EXPECT_EQ(history->entries(), kept);

    QDirIterator it(folder(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile stored(it.next());
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        // The searched word is plain ASCII, so the accented letters elsewhere in the text can't
        // hide it from a byte search.
        EXPECT_FALSE(stored.readAll().contains("segreto")) << it.filePath().toStdString();
    }
}

// The silent owner answers nothing, not even TARGETS. It has to live until the line is logged, so
// that the read ends by its time limit and not because the owner left. The copy after it shows
// that the history isn't stuck.
TEST_F(ClipboardHistorySession, AnOwnerThatNeverAnswersTimesOutAndTheNextCopyIsKept)
{
    open();
    {
        Owner silent({ QStringLiteral("--silent"), QStringLiteral("--text"), QStringLiteral("never sent") });
        ASSERT_TRUE(silent.isReady());
        ASSERT_TRUE(waitForLine(QStringLiteral("Clipboard: skipped, timed out while being read")));
    }
    keepText("after the silent one");
}

// The marker is the last target offered, after both text targets, so it has to count wherever it
// stands in the list. The log names the pasteboard type that the X target is mapped to. Nothing
// may reach the entries or the disk.
TEST_F(ClipboardHistorySession, ACopyMarkedSecretLeavesNothingOnDisk)
{
    open();
    {
        Owner owner({ QStringLiteral("--text"), QStringLiteral("hunter2-password"), QStringLiteral("--data"),
            QStringLiteral("x-kde-passwordManagerHint"), file(QStringLiteral("hint"), "secret") });
        ASSERT_TRUE(owner.isReady());
        ASSERT_TRUE(waitForLine(QStringLiteral("Clipboard: skipped, marked org.nspasteboard.ConcealedType")));
    }
    EXPECT_TRUE(history->entries().isEmpty());
    QDirIterator it(folder(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile stored(it.next());
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_FALSE(stored.readAll().contains("hunter2"));
    }
}

// The owner from keepText is gone and the clipboard is seen to be empty before the copy back, so
// the text read afterwards can come only from this process.
TEST_F(ClipboardHistorySession, CopyBackServesTheBytesOnceTheOwnerQuitAndOwnWritesAreNotReadBack)
{
    open();
    const QByteArray text = "copied, then its owner quit — ünïcødé";
    keepText(text);
    // Without a clipboard manager the clipboard empties when its owner quits.
    ASSERT_TRUE(waitUntil([] { return TestEnvironment::runClipboardProbe({ QStringLiteral("text") }).isEmpty(); }));

    EXPECT_EQ(Async::waitFor(history->copyBack(history->entries().first())), ClipboardHistory::CopyResult::copied);
    EXPECT_EQ(TestEnvironment::runClipboardProbe({ QStringLiteral("text") }), text);

    const qsizetype logged = lines.size();
    ASSERT_TRUE(history->writeToPasteboard({ { PasteboardType::plainText, "written by the app itself" } }));
    // Two entries, not three: the first text and this write. The copy back in between must not
    // have added one.
    ASSERT_TRUE(waitUntil([&] { return history->entries().size() == 2; }));
    EXPECT_TRUE(history->entries().first().isFromVantorelle);
    // Leaves time for the change notice of the app's own write to arrive. Reading that write back
    // would log a second line, while one is expected.
    TestEnvironment::processEvents(1500);
    EXPECT_EQ(lines.size(), logged + 1) << lines.join('\n').toStdString();
    EXPECT_EQ(TestEnvironment::runClipboardProbe({ QStringLiteral("read"), QStringLiteral("application/x-org.nspasteboard.source") }),
        ownID.toUtf8());
}

// Runs all cases against one history, each followed by a normal copy, so a bad owner that blocks
// the queue fails in its own case.
TEST_F(ClipboardHistorySession, BadOwnersEndInASkipOrNoSourceAndTheNextCopyIsKept)
{
    open();
    // At 262144 bytes a piece this takes three pieces, the last of 75,712 bytes, so stopping or
    // dying after one piece lands in the middle of the transfer.
    const QString big = file(QStringLiteral("big.png"), QByteArray(600'000, 'p'));
    struct Case {
        const char* name;
        QStringList arguments;
        QString line;
    };
    // The sizes in the expected lines follow from the arguments. The 4 GB can come only from the
    // INCR announcement, as the file holds 600,000 bytes. The endless text is cut at 16.8 MB,
    // which is 64 pieces of 262144 or 16,777,216 bytes; its file has 300,000 bytes so that it goes
    // by INCR at all. "no source" is 9 bytes long.
    const QList<Case> cases {
        { "targets of the wrong type", { QStringLiteral("--targets-as-string"), QStringLiteral("--text"), QStringLiteral("x") },
            QStringLiteral("Clipboard: skipped, no type the history keeps") },
        { "an INCR that stalls", { QStringLiteral("--incr-stall"), QStringLiteral("1"), QStringLiteral("--data"),
                                      QStringLiteral("image/png"), big },
            QStringLiteral("Clipboard: skipped, timed out while being read") },
        { "an owner dying mid-transfer", { QStringLiteral("--die-after"), QStringLiteral("1"), QStringLiteral("--data"),
                                             QStringLiteral("image/png"), big },
            QStringLiteral("Clipboard: skipped, changed while being read") },
        { "an INCR announcing more than the cap", { QStringLiteral("--incr-lie"), QStringLiteral("4000000000"),
                                                     QStringLiteral("--data"), QStringLiteral("image/png"), big },
            QStringLiteral("Clipboard: skipped, 4 GB before compression, over any limit") },
        // Read only up to the text cap, not on towards the image cap: memory stays flat and the queue moves on.
        { "text announced as 1 byte by INCR, then streamed without end",
            { QStringLiteral("--endless"), QStringLiteral("--incr-lie"), QStringLiteral("1"), QStringLiteral("--data"),
                QStringLiteral("UTF8_STRING"), file(QStringLiteral("long.txt"), QByteArray(300'000, 't')) },
            QStringLiteral("Clipboard: skipped, 16.8 MB before compression, over any limit") },
        { "a writer's name that is no UTF-8 and a garbage process id",
            { QStringLiteral("--pid"), QStringLiteral("999999999"), QStringLiteral("--class"), QStringLiteral("/bad/class"),
                QStringLiteral("--data"), QStringLiteral("application/x-org.nspasteboard.source"),
                file(QStringLiteral("source"), "\xff\xfe\xfd"), QStringLiteral("--text"), QStringLiteral("no source") },
            QStringLiteral("Clipboard: kept text, 9 bytes on disk, from ") },
    };
    for (const Case& c : cases) {
        // The search covers all lines gathered so far, so a line from an earlier case could pass
        // for this one.
        lines.clear();
        {
            Owner owner(c.arguments);
            ASSERT_TRUE(owner.isReady()) << c.name;
            // An EXPECT, so a missing line still lets the normal copy and the remaining cases run.
            EXPECT_TRUE(waitForLine(c.line)) << c.name << ": " << lines.join('\n').toStdString();
        }
        // The case name makes each of these texts different from those kept before.
        keepText(QByteArray("kept after ") + c.name);
    }
}
