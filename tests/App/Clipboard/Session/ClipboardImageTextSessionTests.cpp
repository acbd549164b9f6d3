// A PNG with a known sentence, copied by another program: the history keeps it, the app's reader finds the words
// with the real recognizer, and the search finds the image by one of them.
#include "App/Clipboard/ClipboardImageReader.h"
#include "ClipboardKit/ClipboardSearch.h"
#include "Platform/Async/Run.h"
#include "RecognitionKit/TextRecognizer.h"
#include "support/TestEnvironment.h"

#include "../../../ClipboardKit/ClipboardTestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using TestEnvironment::waitUntil;

namespace {

// Draws the sentence in black 48-pixel letters, centred on a white 1400 × 160 image, and returns
// it as PNG bytes. The log line awaited in the test names these dimensions, so a change of size
// here has to be made there too.
QByteArray sentencePng(const QString& sentence)
{
    QImage image(1400, 160, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(48);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, sentence);
    // Painting has to end before the image is encoded.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

TEST(ClipboardImageText, TheRealReaderMakesACopiedImageSearchableByItsWords)
{
    QTemporaryDir dir;
    ClipboardSettingsStore settings { [] {
        ClipboardSettings s;
        s.isEnabled = true;
        return s;
    }() };
    Pasteboard::SystemPasteboard pasteboard;
    ClipboardHistory history(settings, ClipboardStore { dir.filePath(QStringLiteral("Clipboard")) },
        std::make_shared<ClipboardTest::ScriptedKeyProvider>(), pasteboard, [] { return true; },
        [] { return std::nullopt; }, QStringLiteral("com.zelvix.vantorelle"));
    QStringList lines;
    history.log = [&lines](const QString& line) { lines.append(line); };
    history.setImageReader(std::make_shared<ClipboardImageReader>());
    history.start();
    // The copy waits for the ready state: whatever is on the clipboard while the history opens
    // counts as already seen and would not be kept.
    ASSERT_TRUE(waitUntil([&] { return history.status() == ClipboardHistory::Status::ready(); }));

    const QString path = dir.filePath(QStringLiteral("sentence.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(sentencePng(QStringLiteral("Quarterly invoice for the harbour office")));
    // Closing flushes the bytes to the file before the other process is given its path.
    file.close();
    QProcess owner;
    owner.start(QStringLiteral(VANTORELLE_CLIPBOARD_OWNER), { QStringLiteral("--data"), QStringLiteral("image/png"), path });
    // The line comes once the text is stored and saved.
    ASSERT_TRUE(waitUntil([&] { return lines.join('\n').contains(QStringLiteral("Clipboard: read the text in an image (1400 × 160), ")); },
        60000)) << lines.join('\n').toStdString();
    // On X11 the owner of the clipboard hands out its data on request, so the process has to live
    // until the image has been read.
    owner.kill();
    owner.waitForFinished();

    // The line awaited above means that an entry exists and its text is stored, which first() and
    // the optional below both rely on.
    const ClipboardEntry entry = history.entries().first();
    EXPECT_EQ(entry.kind, ClipboardKind::image);
    EXPECT_TRUE(entry.recognizedText->contains(QStringLiteral("harbour"), Qt::CaseInsensitive))
        << entry.recognizedText->toStdString();
    ClipboardSearchIndex index;
    // The query is in capitals and the drawn word in small letters, so a hit needs a search that
    // ignores case.
    const auto results = Async::waitFor(index.search(ClipboardSearch(QStringLiteral("HARBOUR")), history.entries(),
        ClipboardFilter::all));
    ASSERT_EQ(results.size(), 1);
    // The hit has to come from the words read in the image, not from another part of the entry.
    EXPECT_EQ(results.first().match, ClipboardSearch::Match::recognizedText);
    EXPECT_TRUE(ClipboardSearch(QStringLiteral("harbour")).recognizedLine(entry).has_value());
    Async::waitFor(history.settle());
}
