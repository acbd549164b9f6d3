/*
 * Runs the real recognition engine on images drawn by the fixtures and compares text, payloads and
 * positions with what was drawn. The engine reports boxes as fractions of the image with y growing
 * upwards, so the position tests first convert them to pixels with toPixels. Tolerances allow for
 * rendering and recognition differences, while counts and text must match exactly.
 */
#include "Platform/Vision/VisionEngine.h"

#include "RecognitionKit/Fixtures.h"

#include <gtest/gtest.h>

#include <QRect>

#include <dlfcn.h>

using namespace Vision;

namespace {

// Back from the engine's normalised, y-up boxes to pixels from the top-left corner.
QRectF toPixels(const QRectF& box, const QImage& image)
{
    // A box's top edge lies at y plus height from the bottom, hence the subtraction from 1. In an
    // image 600 high, y 0.25 and height 0.25 give a top of 300 and a height of 150.
    return QRectF(box.x() * image.width(), (1 - box.y() - box.height()) * image.height(), box.width() * image.width(),
        box.height() * image.height());
}

} // namespace

TEST(VisionEngine, LanguageTagsBecomeTesseractCodesInOrder)
{
    EXPECT_EQ(tesseractLanguages({ "it-IT", "en-US" }), "ita+eng");
    // Underscores work like hyphens, and en-GB adds nothing because en has already given eng; the
    // first occurrence fixes the order.
    EXPECT_EQ(tesseractLanguages({ "en", "it_CH", "en-GB" }), "eng+ita");
    // Unknown tags are dropped, so a list with no known tag gives an empty string.
    EXPECT_EQ(tesseractLanguages({ "xx-YY" }), "");
}

TEST(VisionEngine, TesseractRunsOnOneThread)
{
    const QImage image = Fixtures::textImage(QSize(200, 60), { "word" });
    // Only the side effect matters: the call starts the engine on this thread, which is also the
    // thread queried below.
    systemEngine()->recognizeText(image, TextRequest { { "en-US" } });
    // The thread that started an engine opens no OpenMP teams of its own.
    using GetMaxActiveLevels = int (*)();
    // Looked up among the libraries already loaded, so the test needs no OpenMP header; null would
    // mean that no OpenMP runtime is present.
    const auto getMaxActiveLevels
        = reinterpret_cast<GetMaxActiveLevels>(dlsym(RTLD_DEFAULT, "omp_get_max_active_levels"));
    ASSERT_NE(getMaxActiveLevels, nullptr);
    EXPECT_EQ(getMaxActiveLevels(), 0);
}

TEST(VisionEngine, TextLinesComeBackWithTheirPlaceInTheImage)
{
    const QImage image
        = Fixtures::textImage(QSize(640, 200), { "Quiet harbour lights", "Second line here" }, 28, QPoint(40, 30));
    const auto lines = systemEngine()->recognizeText(image, TextRequest { { "en-US" } });
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_TRUE(lines[0].topCandidate);
    EXPECT_EQ(Fixtures::squeezed(*lines[0].topCandidate), "quietharbourlights");
    EXPECT_EQ(Fixtures::squeezed(lines[1].topCandidate.value_or("")), "secondlinehere");
    const QRectF first = toPixels(lines[0].boundingBox, image);
    const QRectF second = toPixels(lines[1].boundingBox, image);
    EXPECT_NEAR(first.left(), 40, 4);
    EXPECT_NEAR(first.top(), 30 + 5, 8);
    EXPECT_NEAR(first.height(), 28, 10);
    EXPECT_GT(second.top(), first.bottom());
    // The product is 49.14, so the line tops may lie about 39 to 59 pixels apart.
    EXPECT_NEAR(second.top() - first.top(), 28 * 1.5 * 1.17, 10);

    // Each line brings its own characters, left to right inside it, that spell the line without its spaces.
    for (const TextObservation& line : lines) {
        SCOPED_TRACE(line.topCandidate.value_or("").toStdString());
        QString spelled;
        const QRectF frame = toPixels(line.boundingBox, image);
        double left = 0;
        for (const CharacterObservation& character : line.characters) {
            spelled += character.text;
            const QRectF box = toPixels(character.boundingBox, image);
            // One pixel of slack on each side absorbs rounding in the conversion.
            EXPECT_TRUE(frame.adjusted(-1, -1, 1, 1).contains(box));
            // Equal left edges are allowed; only a step back to the left fails.
            EXPECT_GE(box.left(), left);
            left = box.left();
            EXPECT_GT(character.confidence, 0.5);
            // Confidence is a fraction, so a percentage passed through unscaled would fail here.
            EXPECT_LE(character.confidence, 1.0);
        }
        // Spaces get no character observation of their own, so they are removed before comparing.
        EXPECT_EQ(spelled, QString(*line.topCandidate).remove(' '));
    }
}

TEST(VisionEngine, UnknownLanguagesAndEmptyImagesAreErrors)
{
    const QImage image = Fixtures::textImage(QSize(200, 60), { "word" });
    // The tag is the one that tesseractLanguages turns into an empty string, and the engine throws
    // rather than returning no lines.
    EXPECT_THROW(systemEngine()->recognizeText(image, TextRequest { { "xx-YY" } }), VisionError);
    EXPECT_THROW(systemEngine()->recognizeText(QImage(), TextRequest { { "en-US" } }), VisionError);
}

TEST(VisionEngine, EveryWrittenCodeFormatIsRead)
{
    struct Case {
        ZXing::BarcodeFormat format;
        std::string payload;
        int width, height;
    };
    // Payloads respect their formats: EAN13 includes its check digit, the final 1, and ITF has an
    // even number of digits because it encodes them in pairs.
    const Case cases[] = {
        { ZXing::BarcodeFormat::QRCode, "https://example.org/a", 200, 200 },
        { ZXing::BarcodeFormat::DataMatrix, "data matrix", 200, 200 },
        { ZXing::BarcodeFormat::PDF417, "pdf four one seven", 400, 160 },
        { ZXing::BarcodeFormat::Code128, "CODE-128", 400, 100 },
        { ZXing::BarcodeFormat::Code39, "CODE39", 400, 100 },
        { ZXing::BarcodeFormat::EAN13, "4006381333931", 400, 100 },
        { ZXing::BarcodeFormat::ITF, "12345678", 400, 100 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ZXing::ToString(c.format));
        QImage image(600, 400, QImage::Format_RGB32);
        image.fill(Qt::white);
        // The largest requested sizes, 400 wide and 200 high, end at x 450 and y 300, which leaves
        // white on all sides.
        Fixtures::paste(image, Fixtures::codeImage(c.format, c.payload, c.width, c.height), QPoint(50, 100));
        const auto codes = systemEngine()->detectBarcodes(image);
        ASSERT_EQ(codes.size(), 1u);
        EXPECT_EQ(codes[0].payloadString.value_or(""), QString::fromStdString(c.payload));
    }
}

TEST(VisionEngine, CodeBoxesAreNormalisedWithTheOriginAtTheBottom)
{
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QImage code = Fixtures::codeImage(ZXing::BarcodeFormat::QRCode, "box", 200, 200);
    Fixtures::paste(image, code, QPoint(100, 300));
    const auto codes = systemEngine()->detectBarcodes(image);
    ASSERT_EQ(codes.size(), 1u);
    const QRectF pixels = toPixels(codes[0].boundingBox, image);
    // The box is the code without its quiet zone.
    EXPECT_TRUE(QRectF(100, 300, code.width(), code.height()).adjusted(-1, -1, 1, 1).contains(pixels));
    // A lower bound as well, since a tiny box anywhere inside the code would pass the containment
    // check.
    EXPECT_GT(pixels.width(), code.width() * 0.6);
    EXPECT_GT(codes[0].boundingBox.y(), 0.0);
    // The code starts at pixel row 300 of 600, so in y-up fractions its top stays below 0.5. With
    // y growing downwards, a bottom edge near row 500 would give about 0.83 and fail.
    EXPECT_LT(codes[0].boundingBox.y() + codes[0].boundingBox.height(), 0.5);
}
