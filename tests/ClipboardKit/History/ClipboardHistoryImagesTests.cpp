/*
 * Tests how the history reads the text in copied images and loads their thumbnails. An image goes
 * onto a fake pasteboard, a poll picks it up and the queue stores it; a reading pass then hands
 * stored images to a scripted reader and puts the answers into the entries. Each image carries a
 * tag in its bytes, by which the reader chooses its answer and the tests find the entry again.
 * Reading runs apart from the queue, so the tests wait for the two separately: settle for the
 * queue, passEnds for the pass.
 */
#include "ClipboardKit/ClipboardHistory.h"
#include "ClipboardKit/ClipboardSearch.h"
#include "Platform/Async/Run.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "support/TestEnvironment.h"

#include "../ClipboardTestSupport.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPromise>
#include <QTemporaryDir>
#include <QtEndian>

#include "support/PngBytes.h"

#include <gtest/gtest.h>

using Status = ClipboardHistory::Status;

namespace {

/// A PNG that states `width` × `height` in its header and holds no pixels: kept as an image with that size, never
/// decodable. `tag` ends the bytes, so each image is a copy of its own and the scripted reader knows it.
QByteArray statedPng(quint32 width, quint32 height, const QByteArray& tag)
{
    // The tag stands behind the IEND chunk, outside the PNG's own structure, so it can be any text
    // and leaves the stated size alone.
    return PngBytes::signatureAndHeader(width, height) + PngBytes::chunk("IDAT", "no pixels")
        + PngBytes::chunk("IEND", {}) + "TAG:" + tag;
}

// Unlike statedPng this one can be decoded, which the thumbnail test needs. One flat colour lets a
// single pixel tell which copy a thumbnail belongs to.
QByteArray realPng(QColor color)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(color);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

/// A reader whose answers a test writes, keyed by the image's tag; it can be held until the test lets it answer.
class ScriptedReader final : public ClipboardImageReading {
public:
    QHash<QByteArray, std::optional<QString>> answers;
    // The tags in the order the reads began, added before any wait, so a test can see that a held
    // read has started.
    QList<QByteArray> asked;
    std::shared_ptr<QPromise<void>> gate;

    void hold()
    {
        gate = std::make_shared<QPromise<void>>();
        gate->start();
    }
    // The gate is moved out before it is finished, so a read that begins once the held ones go on
    // finds no gate and answers at once. All reads waiting on the same gate are let go together.
    void release()
    {
        auto open = std::move(gate);
        open->finish();
    }

    // The bytes are taken by value, so they live in the coroutine while it is held. A tag without
    // a scripted answer gets "text of " and the tag, so "square" is answered with "text of
    // square".
    QCoro::Task<std::optional<QString>> recognizeText(QByteArray bytes) override
    {
        const QByteArray tag = bytes.mid(bytes.indexOf("TAG:") + 4);
        asked.append(tag);
        if (gate) {
            QFuture<void> opened = gate->future();
            co_await opened;
        }
        co_return answers.value(tag, QStringLiteral("text of ") + QString::fromLatin1(tag));
    }
};

// A started and ready history with no image reader, so a test can first fill it and then begin the
// reading with setImageReader.
class ClipboardHistoryImagesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ClipboardSettingsStore settings { ClipboardSettings {} };
    Pasteboard::FakePasteboard pasteboard;
    std::shared_ptr<ScriptedReader> reader = std::make_shared<ScriptedReader>();
    QStringList lines;
    // Declared after lines, which its log callback appends to, so it is destroyed before them.
    std::unique_ptr<ClipboardHistory> history;

    QString blobFolder() const { return dir.filePath(QStringLiteral("Clipboard/Blobs")); }

    void SetUp() override
    {
        settings.modify([](ClipboardSettings& s) { s.isEnabled = true; });
        history = std::make_unique<ClipboardHistory>(settings,
            ClipboardStore { dir.filePath(QStringLiteral("Clipboard")) },
            std::make_shared<ClipboardTest::ScriptedKeyProvider>(), pasteboard, [] { return true; },
            [] { return std::nullopt; }, QStringLiteral("com.zelvix.vantorelle"));
        // Only the lines of the text reading.
        history->log = [this](const QString& line) {
            if (line.startsWith(QStringLiteral("Clipboard: read the text"))
                || line.startsWith(QStringLiteral("Clipboard: an image too large")))
                lines.append(line);
        };
        history->start();
        Async::waitFor(history->settle());
        ASSERT_EQ(history->status(), Status::ready());
    }

    // Returns when the image is stored, not when it is read: a read held by the reader does not
    // keep settle from ending.
    void copyImage(const QByteArray& png)
    {
        pasteboard.copy({ { { { PasteboardType::png, png } } } });
        history->poll();
        Async::waitFor(history->settle());
    }

    // Looks the entry up by its stored bytes, since neither its text nor its place in the list
    // names the image. Null when the entry was deleted or no image has the tag.
    const ClipboardEntry* entryTagged(const QByteArray& tag) const
    {
        for (const ClipboardEntry& entry : history->entries())
            if (entry.pixelWidth && entry.storedSize > 0 && entryTag(entry) == tag)
                return &entry;
        return nullptr;
    }
    QByteArray entryTag(const ClipboardEntry& entry) const
    {
        const auto bytes = Async::waitFor(history->archive().imageData(entry));
        return bytes && bytes->contains("TAG:") ? bytes->mid(bytes->indexOf("TAG:") + 4) : QByteArray();
    }
    // Nullopt means not read yet, or no such entry; an empty string means the image is done with
    // and has no text. The tests rely on the difference.
    std::optional<QString> recognized(const QByteArray& tag) const
    {
        const ClipboardEntry* entry = entryTagged(tag);
        return entry ? entry->recognizedText : std::nullopt;
    }
    bool passEnds() { return TestEnvironment::waitUntil([this] { return !history->isReading(); }); }
};

} // namespace

// 4000 × 4000 is 16,000,000 pixels and is still read, while 4001 × 4000 is 16,004,000 and is not.
// Copied in the order square, wide, long, the images are taken as long, wide, square.
TEST_F(ClipboardHistoryImagesTest, ReadsEveryImageNewestFirstWithinThePixelAndTextCaps)
{
    copyImage(statedPng(4000, 4000, "square"));
    copyImage(statedPng(4001, 4000, "wide"));
    copyImage(statedPng(640, 480, "long"));
    reader->answers.insert("long", QString(12000, QLatin1Char('x')));
    EXPECT_FALSE(history->isReading()); // no reader yet: nothing is read
    EXPECT_EQ(recognized("square"), std::nullopt);

    history->setImageReader(reader);
    ASSERT_TRUE(passEnds());
    // "wide" is missing here although its turn came between the two: it is turned down by its
    // stated size before the reader is asked.
    EXPECT_EQ(reader->asked, (QList<QByteArray> { "long", "square" }));
    EXPECT_EQ(recognized("square"), QStringLiteral("text of square"));
    // An empty text rather than none marks the image as done, so later passes leave it alone.
    EXPECT_EQ(recognized("wide"), QString());
    // The scripted answer has 12000 characters; the entry keeps 10000 and the log line gives the
    // shortened length.
    EXPECT_EQ(recognized("long")->size(), 10000);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("Clipboard: read the text in an image (640 × 480), 10000 character(s), in "));
    EXPECT_EQ(lines[1], "Clipboard: an image too large to read (4001 × 4000), its text isn't searched");
    EXPECT_TRUE(lines[2].contains(QRegularExpression(
        "^Clipboard: read the text in an image \\(4000 × 4000\\), 14 character\\(s\\), in \\d+\\.\\d ms$")))
        << lines[2].toStdString();

    // Each image is read once: a later pass finds nothing left to ask.
    history->startReading();
    ASSERT_TRUE(passEnds());
    EXPECT_EQ(reader->asked.size(), 2);
}

// Two ways to be turned down: bytes that are no image, and a header that states far too many
// pixels. Both entries end with an empty text, which keeps them from being tried again in each
// pass.
TEST_F(ClipboardHistoryImagesTest, BadImagesGetEmptyTextWithoutReachingTheReader)
{
    copyImage(QByteArray("no image at all TAG:junk"));
    copyImage(statedPng(100000, 100000, "huge"));
    history->setImageReader(reader);
    ASSERT_TRUE(passEnds());
    EXPECT_TRUE(reader->asked.isEmpty());
    // The huge image was copied last, so its line comes first. The junk is logged as read with a
    // size of 0 × 0 and no characters, though the reader never saw it.
    EXPECT_EQ(lines.value(0), "Clipboard: an image too large to read (100000 × 100000), its text isn't searched");
    EXPECT_TRUE(lines.value(1).startsWith("Clipboard: read the text in an image (0 × 0), 0 character(s), in "))
        << lines.value(1).toStdString();
    for (const ClipboardEntry& entry : history->entries())
        EXPECT_EQ(entry.recognizedText, QString());
}

// The pass chooses its next image when the previous read ends, not from a list made at its start.
// "busy" is being read when "new" arrives, so "new" goes ahead of "old", which had waited longer.
TEST_F(ClipboardHistoryImagesTest, CopiesAreKeptWhileTheReaderIsBusyAndANewImageIsReadFirst)
{
    copyImage(statedPng(10, 10, "old"));
    copyImage(statedPng(10, 10, "busy"));
    reader->hold();
    history->setImageReader(reader);
    // Waits until the read of "busy" has begun; without this, "new" might be there before the
    // first choice is made and be asked first.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return reader->asked.size() == 1; }));

    // The read is no job of the queue: a copy made meanwhile is kept at once.
    copyImage(statedPng(10, 10, "new"));
    ASSERT_EQ(history->entries().size(), 3);
    reader->release();
    ASSERT_TRUE(passEnds());
    EXPECT_EQ(reader->asked, (QList<QByteArray> { "busy", "new", "old" }));

    // A search finds the image by its recognized words.
    ClipboardSearchIndex index;
    // Both words must be found and case does not count: "text of new" matches, while "text of
    // busy" and "text of old" lack the second word.
    const auto results = Async::waitFor(index.search(ClipboardSearch("TEXT new"), history->entries(), ClipboardFilter::images));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.first().match, ClipboardSearch::Match::recognizedText);
}

// Covers a single entry deleted during its read, after which the pass goes on with the next image,
// and a clear during a read, which ends the pass itself. In both cases the late answer is dropped
// without a log line.
TEST_F(ClipboardHistoryImagesTest, DeletingOrClearingDuringAReadStoresNothing)
{
    copyImage(statedPng(10, 10, "next"));
    copyImage(statedPng(10, 10, "doomed"));
    reader->hold();
    history->setImageReader(reader);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return reader->asked.size() == 1; }));
    history->deleteEntry(*entryTagged("doomed"));
    Async::waitFor(history->settle());
    reader->release();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return recognized("next").has_value(); }));
    ASSERT_TRUE(passEnds());
    EXPECT_EQ(reader->asked, (QList<QByteArray> { "doomed", "next" }));
    // The one line is for "next"; the answer for "doomed" came after its entry was gone.
    EXPECT_EQ(lines.filter("read the text").size(), 1);

    reader->hold(); // before the copy: keeping an image starts a pass at once
    copyImage(statedPng(10, 10, "cleared"));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return reader->asked.size() == 3; }));
    const quint64 generation = history->readingGeneration();
    history->clear();
    EXPECT_FALSE(history->isReading()); // at once
    Async::waitFor(history->settle());
    // The gate is still closed, so the read of "cleared" is waiting while a second pass asks for
    // "after". This puts an old and a new pass side by side, and the answer of the old one must
    // not end or fill the new one.
    copyImage(statedPng(10, 10, "after"));
    EXPECT_GT(history->readingGeneration(), generation); // a new pass started for the new image
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return reader->asked.size() == 4; }));
    reader->release(); // both the old pass's read and the new one answer
    ASSERT_TRUE(passEnds());
    EXPECT_EQ(recognized("after"), QStringLiteral("text of after"));
    EXPECT_EQ(history->entries().size(), 1);
    // One line for "next" and one for "after" over the whole test.
    EXPECT_EQ(lines.filter("read the text").size(), 2);
}

// Thumbnails are held just for entries that are on view. With no entries in the submenu nothing is
// loaded until markShown names some, and closing the panel lets them go again.
TEST_F(ClipboardHistoryImagesTest, ThumbnailsFollowTheSubmenuAndThePanel)
{
    settings.modify([](ClipboardSettings& s) { s.menuEntryCount = 0; });
    history->applySettings();
    copyImage(realPng(Qt::red));
    copyImage(realPng(Qt::blue));
    copyImage(realPng(Qt::green));
    Async::waitFor(history->settle());
    // There is no event to wait for when nothing should happen, so the loop runs for a fixed time
    // before the check.
    TestEnvironment::processEvents(50);
    EXPECT_TRUE(history->thumbnails().isEmpty());

    const QList<ClipboardEntry> entries = history->entries();
    ASSERT_EQ(entries.size(), 3);
    ASSERT_TRUE(entries[0].thumbnail && entries[1].thumbnail);
    int refreshes = 0;
    QObject::connect(history.get(), &ClipboardHistory::thumbnailsChanged, [&] { ++refreshes; });
    history->markShown({ entries[1] });
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return history->thumbnails().contains(entries[1].id); }));
    EXPECT_EQ(history->thumbnails().size(), 1);
    // The newest entry comes first, so the list is green, blue, red and index 1 is the blue one.
    EXPECT_EQ(history->thumbnails().value(entries[1].id).pixel(0, 0), QColor(Qt::blue).rgb());

    // An entry without a thumbnail blob changes nothing.
    ClipboardEntry bare = entries[0];
    bare.thumbnail.reset();
    const int before = refreshes;
    history->markShown({ bare });
    TestEnvironment::processEvents(50);
    EXPECT_EQ(refreshes, before);

    history->panelClosed();
    EXPECT_TRUE(history->thumbnails().isEmpty());

    // A missing blob: no thumbnail, and each refresh tries again.
    const QString blob = QDir(blobFolder()).filePath(entries[0].thumbnail->toString(QUuid::WithoutBraces).toUpper());
    ASSERT_TRUE(QFile::rename(blob, blob + ".away"));
    history->markShown({ entries[0] });
    TestEnvironment::processEvents(100);
    EXPECT_TRUE(history->thumbnails().isEmpty());
    ASSERT_TRUE(QFile::rename(blob + ".away", blob));
    // The entry is still marked as shown, so a refresh is enough to load it; the failed try has
    // not been remembered as final.
    history->refreshThumbnails();
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return history->thumbnails().contains(entries[0].id); }));
}
