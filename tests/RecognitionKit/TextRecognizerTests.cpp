/*
 * Runs the recognizer against a fake engine whose answers the tests set, so that the work around
 * the engine can be checked without real reading: which codes count, in what order, which pictures
 * are handed over and where the lines found lie in the image. A test hooks its callback into the
 * fake before the run, waits for the result, and then looks at it and at the images the fake was
 * asked to read. Engine boxes are shares of the image with y pointing up, while line frames are in
 * pixels from the top left.
 */
#include "RecognitionKit/TextRecognizer.h"

#include "Platform/Async/Run.h"
#include "Platform/Vision/FakeVisionEngine.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

using Vision::BarcodeObservation;
using Vision::TextObservation;

namespace {

QImage whiteImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Normalised, y-up box of a pixel rectangle (top-left origin) in an image of the given size.
QRectF normalised(QRectF pixels, QSizeF size)
{
    // The lower edge becomes y, because the result is measured from the bottom. The box (4, 2, 54,
    // 10) in 108 by 48 pixels gives y = 1 - 12 / 48 = 0.75.
    return QRectF(pixels.x() / size.width(), 1 - pixels.bottom() / size.height(), pixels.width() / size.width(),
        pixels.height() / size.height());
}

} // namespace

TEST(Recognition, LinkNeedsOneCodeWithAWebAddressThatHasAHost)
{
    struct Case {
        QStringList payloads;
        std::optional<QString> link;
    };
    const Case cases[] = {
        { { "https://example.org/path?q=1" }, "https://example.org/path?q=1" },
        { { "HTTPS://example.org" }, "https://example.org" },
        { { "http://example.org" }, "http://example.org" },
        { { "ftp://example.org/file" }, std::nullopt },
        { { "https://" }, std::nullopt },
        { { "https:///path" }, std::nullopt },
        { { "https://a.org", "https://b.org" }, std::nullopt },
        { { "just words" }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payloads.join(", ").toStdString());
        const auto link = Recognition::codes(c.payloads).link();
        EXPECT_EQ(link ? std::optional<QString>(link->toString()) : std::nullopt, c.link);
    }
    EXPECT_FALSE(Recognition::text("https://example.org").link());
    EXPECT_EQ(Recognition::codes({ "a", "b" }).clipboardText(), "a\nb");
    EXPECT_EQ(Recognition::text("t").clipboardText(), "t");
    EXPECT_FALSE(Recognition::nothing().clipboardText());
    EXPECT_EQ(Recognition::codes({ "a" }), Recognition::codes({ "a" }));
    // The kind is part of the comparison: a code and a text with the same characters are different
    // results.
    EXPECT_NE(Recognition::codes({ "a" }), Recognition::text("a"));
}

TEST(TextRecognizer, CodesAreListedTopDownTrimmedAndBlankOnesDropped)
{
    auto engine = std::make_shared<Vision::FakeVisionEngine>();
    engine->onBarcodes = [](const QImage&) {
        // With y pointing up, the codes at 0.6 stand above the one at 0.1. The blank payload and
        // the absent one are dropped, but equal payloads are not merged, so "upper" stays twice.
        return std::vector<BarcodeObservation> {
            { QString("  lower \n"), QRectF(0.1, 0.1, 0.2, 0.2), "QRCode" },
            { QString("   "), QRectF(0.5, 0.5, 0.2, 0.2), "QRCode" },
            { std::nullopt, QRectF(0.5, 0.8, 0.1, 0.1), "QRCode" },
            { QString("upper"), QRectF(0.6, 0.6, 0.2, 0.2), "QRCode" },
            { QString("upper"), QRectF(0.0, 0.6, 0.2, 0.2), "QRCode" },
        };
    };
    const TextRecognizer recognizer({ "en-US" }, engine);
    EXPECT_EQ(Async::waitFor(recognizer.detectCodes(whiteImage(10, 10))), (QStringList { "upper", "upper", "lower" }));
    // Codes win: no text request at all.
    const Recognition result = Async::waitFor(recognizer.recognize(whiteImage(10, 10), 2, true));
    EXPECT_EQ(result, Recognition::codes({ "upper", "upper", "lower" }));
    EXPECT_TRUE(engine->textImages().empty());
}

TEST(TextRecognizer, EngineErrorsArePassedOnUnchanged)
{
    auto engine = std::make_shared<Vision::FakeVisionEngine>();
    engine->onText = [](const QImage&, const Vision::TextRequest&) -> std::vector<TextObservation> {
        throw Vision::VisionError("broken engine");
    };
    // The page needs ink: a blank one has no regions, so the engine would not be asked for text
    // and nothing would be thrown.
    QImage image = Fixtures::textImage(QSize(200, 60), { "words" });
    const TextRecognizer recognizer({ "en-US" }, engine);
    try {
        Async::waitFor(recognizer.recognize(image, 1, false));
        FAIL() << "no error";
    } catch (const Vision::VisionError& error) {
        EXPECT_EQ(error.description(), "broken engine");
    }
}

TEST(TextRecognizer, LineFramesAreMappedBackToTheImageAtEveryScale)
{
    // One block of ink at (100, 50) of 40 × 10: its region has a margin of 6 pixels at scale 1, 12 at scale 2.
    QImage image = whiteImage(300, 200);
    // A checkerboard, because regions are found by edges between neighbouring pixels and a solid
    // block has them only along its border.
    for (int y = 50; y < 60; ++y)
        for (int x = 100; x < 140; ++x)
            image.setPixel(x, y, (x + y) % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    for (double scale : { 1.0, 2.0 }) {
        SCOPED_TRACE(scale);
        const QRectF region = scale < 2 ? QRectF(93, 43, 54, 24) : QRectF(87, 37, 66, 36);
        auto engine = std::make_shared<Vision::FakeVisionEngine>();
        engine->onText = [](const QImage& cutOut, const Vision::TextRequest& request) {
            EXPECT_EQ(request.languages, (QStringList { "it-IT", "en-US" }));
            // A line 4 pixels in and 2 down, half the cut-out wide and 10 pixels high, in the cut-out's pixels.
            return std::vector<TextObservation> { { QString("line"),
                normalised(QRectF(4, 2, cutOut.width() / 2.0, 10), cutOut.size()), {} } };
        };
        const auto lines
            = Async::waitFor(TextRecognizer(TextRecognizer::defaultLanguages(), engine).recognizeLines(image, scale));
        ASSERT_EQ(engine->textImages().size(), 1u);
        // At scale 1 the cut-out is enlarged twice, so 54 by 24 reaches the engine as 108 by 48;
        // at scale 2 the 66 by 36 are handed over as they are.
        const double enlargement = scale < 2 ? 2 : 1;
        EXPECT_EQ(engine->textImages()[0].size(), (region.size() * enlargement).toSize());
        ASSERT_EQ(lines.size(), 1u);
        // Offsets measured in the cut-out are divided by the enlargement before the region's
        // corner is added: at scale 1, x = 93 + 4 / 2 = 95 and y = 43 + 2 / 2 = 44. The width
        // needs no division, because the fake's line is half as wide as the cut-out at either
        // scale.
        const QRectF expected(
            region.x() + 4 / enlargement, region.y() + 2 / enlargement, region.width() / 2, 10 / enlargement);
        // The frame has been turned into shares of the image and back, so rounding allows only
        // near equality.
        EXPECT_NEAR(lines[0].frame.x(), expected.x(), 1e-9);
        EXPECT_NEAR(lines[0].frame.y(), expected.y(), 1e-9);
        EXPECT_NEAR(lines[0].frame.width(), expected.width(), 1e-9);
        EXPECT_NEAR(lines[0].frame.height(), expected.height(), 1e-9);
        EXPECT_EQ(lines[0].region, 0);
    }
}

TEST(TextRecognizer, DarkRegionsAreInvertedBeforeRecognition)
{
    QImage image = Fixtures::textImage(QSize(400, 100), { "light on dark" }, 24, QPoint(20, 20), Qt::white, Qt::black);
    auto engine = std::make_shared<Vision::FakeVisionEngine>();
    const TextRecognizer recognizer({ "en-US" }, engine);
    Async::waitFor(recognizer.recognizeLines(image, 2));
    ASSERT_EQ(engine->textImages().size(), 1u);
    const QImage seen = engine->textImages()[0];
    // The corner of the cut-out was black background: now it is white.
    EXPECT_EQ(QColor(seen.pixel(0, 0)).lightness(), 255);
}

TEST(TextRecognizer, NothingToReadAndUndrawableImagesGiveNothing)
{
    auto engine = std::make_shared<Vision::FakeVisionEngine>();
    const TextRecognizer recognizer({ "en-US" }, engine);
    EXPECT_EQ(Async::waitFor(recognizer.recognize(whiteImage(300, 200), 1, true)), Recognition::nothing());
    // A null image gives an empty list, not an error.
    EXPECT_TRUE(Async::waitFor(recognizer.recognizeLines(QImage(), 1)).empty());
    // A blank page has no regions, so the engine is never asked for text.
    EXPECT_TRUE(engine->textImages().empty());
}
