// The whole road on the real engines: images drawn here, read by Tesseract and ZXing.
#include "RecognitionKit/TextRecognizer.h"

#include "Platform/Async/Run.h"

#include "Fixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using Fixtures::squeezed;

namespace {

// The temporary recognizer lives until the end of the whole expression, so it is still there while
// waitFor waits for the answer.
Recognition recognize(const QImage& image, double scale = 1, bool joins = false)
{
    return Async::waitFor(TextRecognizer().recognize(image, scale, joins));
}

// A new QImage holds uninitialised pixels, so without the fill the recognizer would be given
// noise. RGB32 carries no alpha, which keeps transparency out of these tests.
QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

} // namespace

TEST(RecognitionFixtures, CodesWinOverTextAndAreReadTopToBottom)
{
    QImage image = canvas(900, 700);
    Fixtures::drawText(image, { "Some words beside the codes" }, 20, QPoint(400, 40), Qt::black);
    // The lower code sits further left, so a reader scanning by columns would meet it first.
    Fixtures::paste(image, Fixtures::codeImage(ZXing::BarcodeFormat::QRCode, "second", 200, 200), QPoint(20, 420));
    // The payload is padded with spaces that the expected result lacks, so this also checks that
    // codes are trimmed.
    Fixtures::paste(image, Fixtures::codeImage(ZXing::BarcodeFormat::QRCode, " https://example.org/first ", 200, 200),
        QPoint(400, 120));
    const Recognition result = recognize(image);
    EXPECT_EQ(result, Recognition::codes({ "https://example.org/first", "second" }));
    // Two codes give no link, even though the first is a web address; the single code below gives
    // one.
    EXPECT_FALSE(result.link());

    QImage single = canvas(500, 300);
    Fixtures::paste(single, Fixtures::codeImage(ZXing::BarcodeFormat::QRCode, "  https://example.org/x  ", 200, 200),
        QPoint(20, 20));
    Fixtures::drawText(single, { "Read me" }, 20, QPoint(260, 100), Qt::black);
    const Recognition one = recognize(single);
    EXPECT_EQ(one, Recognition::codes({ "https://example.org/x" }));
    EXPECT_EQ(one.link(), QUrl("https://example.org/x"));
}

TEST(RecognitionFixtures, ABlankCodeFallsBackToText)
{
    // Four spaces are nothing once trimmed, so the code is dropped and the recognizer goes on to
    // read the text.
    QImage image = canvas(700, 300);
    Fixtures::paste(image, Fixtures::codeImage(ZXing::BarcodeFormat::QRCode, "    ", 200, 200), QPoint(20, 40));
    Fixtures::drawText(image, { "Fallback text here" }, 24, QPoint(300, 120), Qt::black);
    const Recognition result = recognize(image);
    ASSERT_EQ(result.kind(), Recognition::Kind::text);
    // The text only has to be contained, because the pattern of the code may be read as stray
    // characters beside it.
    EXPECT_TRUE(squeezed(result.recognizedText()).contains("fallbacktexthere"))
        << result.recognizedText().toStdString();
}

TEST(RecognitionFixtures, WhiteTextOnADarkRegionIsRead)
{
    const QImage image = Fixtures::textImage(
        QSize(600, 120), { "Midnight harbour lights" }, 24, QPoint(30, 40), Qt::white, QColor(20, 30, 40));
    const Recognition result = recognize(image, 2);
    ASSERT_EQ(result.kind(), Recognition::Kind::text);
    EXPECT_TRUE(squeezed(result.recognizedText()).contains("midnightharbourlights"))
        << result.recognizedText().toStdString();
}

TEST(RecognitionFixtures, ItalianAccentsSurvive)
{
    const QImage image = Fixtures::textImage(
        QSize(900, 200), { "Perché la città è così bella?", "Più caffè, però non è già l'ora." }, 20, QPoint(20, 30));
    const Recognition result = recognize(image);
    ASSERT_EQ(result.kind(), Recognition::Kind::text);
    // The words looked for are in lower case although the page has "Perché" and "Più": squeezing
    // takes the capitals away but must leave the accents.
    const QString text = squeezed(result.recognizedText());
    for (const char* word : { "perché", "città", "così", "più", "caffè", "però", "già" })
        EXPECT_TRUE(text.contains(QString::fromUtf8(word))) << word << " in " << result.recognizedText().toStdString();
}

TEST(RecognitionFixtures, TransparentPngWithBlackTextIsRead)
{
    // Qt::transparent is black with alpha 0, so merely dropping the alpha would leave black text
    // on black. The text shows only once the image is laid on a light ground.
    QImage image(600, 120, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    Fixtures::drawText(image, { "Transparent paper note" }, 24, QPoint(30, 40), Qt::black);
    QTemporaryDir dir;
    const QString path = dir.filePath("note.png");
    ASSERT_TRUE(image.save(path));
    const QImage loaded(path);
    // Had the file lost its alpha channel, the test could pass without trying transparency at all,
    // so it stops here.
    ASSERT_TRUE(loaded.hasAlphaChannel());
    const Recognition result = recognize(loaded);
    ASSERT_EQ(result.kind(), Recognition::Kind::text);
    EXPECT_TRUE(squeezed(result.recognizedText()).contains("transparentpapernote"))
        << result.recognizedText().toStdString();
}

TEST(RecognitionFixtures, ParagraphLinesAreJoinedWhenAsked)
{
    QImage tight = canvas(700, 200);
    // Lines closer together than the fixture's usual spacing, as in a paragraph.
    Fixtures::drawText(tight, { "The first line of a" }, 20, QPoint(20, 20), Qt::black);
    Fixtures::drawText(tight, { "paragraph goes on here" }, 20, QPoint(20, 42), Qt::black);
    const Recognition joined = recognize(tight, 1, true);
    const Recognition separate = recognize(tight, 1, false);
    ASSERT_EQ(joined.kind(), Recognition::Kind::text);
    EXPECT_FALSE(joined.recognizedText().contains('\n')) << joined.recognizedText().toStdString();
    EXPECT_TRUE(separate.recognizedText().contains('\n')) << separate.recognizedText().toStdString();
    // Joining may change only the white space between the lines, which squeezing removes from both
    // readings.
    EXPECT_EQ(squeezed(joined.recognizedText()), squeezed(separate.recognizedText()));
}

TEST(RecognitionFixtures, PrewarmRunsOnceWithoutError)
{
    EXPECT_FALSE(TextRecognizer::sampleImage().isNull());
    EXPECT_EQ(TextRecognizer::sampleImage().size(), QSize(240, 64));
    Async::waitFor(TextRecognizer().prewarm());
    // A blank page must still give nothing after prewarming: no words of the sample image may turn
    // up in a later result.
    EXPECT_EQ(recognize(canvas(300, 200)), Recognition::nothing());
}
