/*
 * Encodes small images in each format, decodes them again and compares pixels, size, transparency
 * and resolution. Most sources come from windowCapture, whose three areas show at once how clear,
 * half-clear and opaque pixels are treated. PNG is compared exactly, while the lossy formats get a
 * tolerance for each channel. The later tests call the flattening step on its own and check the
 * error for an image that can't be encoded.
 */
#include "CaptureKit/ImageEncoder.h"
#include "Platform/ImageIO/ImageReader.h"

#include <QColorSpace>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

// A window capture in miniature: a transparent corner, a half-transparent black shadow, an opaque blue body.
QImage windowCapture(int width = 64, int height = 48)
{
    // This layout stores colour and alpha separately, so the clear corner keeps black as its
    // colour. Encoding without transparency makes that black visible.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(0, 0, 255));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The corner is tested before the shadow, so it wins where a low image would make them
            // overlap. At the default height of 48 the shadow fills rows 40 to 47.
            if (x < 8 && y < 8)
                image.setPixelColor(x, y, QColor(0, 0, 0, 0));
            else if (y >= height - 8)
                image.setPixelColor(x, y, QColor(0, 0, 0, 128));
        }
    }
    return image;
}

// A failed decode is recorded but doesn't end the test. The null image returned then makes the
// caller's own checks fail as well.
QImage decode(const QByteArray& bytes)
{
    const auto image = ImageIO::readImage(bytes);
    EXPECT_TRUE(image.has_value());
    return image.value_or(QImage());
}

// Qt keeps whole dots per metre, so the value has to be rounded: 144 dpi is stored as 5669, and
// 5669 * 0.0254 is 143.99.
double dotsPerInch(const QImage& image)
{
    return std::round(image.dotsPerMeterX() * 0.0254);
}

// Compares red, green and blue one by one and ignores alpha, which callers check separately.
bool near(QColor actual, QColor expected, int tolerance)
{
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

} // namespace

TEST(ImageEncoder, PngKeepsTransparencyExactly)
{
    // The layouts differ in byte order and in whether colours are multiplied by alpha. The pixels
    // must come out the same from all three.
    for (QImage::Format layout :
        { QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA8888 }) {
        const QImage source = windowCapture().convertToFormat(layout);
        const QImage png = decode(ImageEncoder::encode(source, ImageFormat::png, true, 2));
        ASSERT_TRUE(png.hasAlphaChannel()) << layout;
        EXPECT_EQ(png.pixelColor(2, 2).alpha(), 0) << layout;
        EXPECT_EQ(png.pixelColor(30, 45), QColor(0, 0, 0, 128)) << layout;
        EXPECT_EQ(png.pixelColor(30, 20), QColor(0, 0, 255)) << layout;
    }
    // An opaque capture stays opaque and exact, whatever its pixel layout.
    for (QImage::Format layout : { QImage::Format_RGB32, QImage::Format_RGB888, QImage::Format_Grayscale8 }) {
        // A width of 33 makes rows that need padding: 99 bytes grow to 100 in RGB888, and 33 to 36
        // in Grayscale8. The odd pixel in the last corner lands elsewhere if the padding is
        // overlooked.
        QImage source(33, 7, layout);
        source.fill(QColor(90, 90, 90));
        source.setPixelColor(32, 6, QColor(10, 10, 10));
        const QImage png = decode(ImageEncoder::encode(source, ImageFormat::png, false, 1));
        EXPECT_FALSE(png.hasAlphaChannel()) << layout;
        EXPECT_EQ(png.pixelColor(0, 0), QColor(90, 90, 90)) << layout;
        EXPECT_EQ(png.pixelColor(32, 6), QColor(10, 10, 10)) << layout;
    }
}

TEST(ImageEncoder, LossyFormatsLayTransparentCapturesOntoWhite)
{
    const QImage source = windowCapture();
    for (ImageFormat format : { ImageFormat::jpeg, ImageFormat::heic }) {
        const QImage image = decode(ImageEncoder::encode(source, format, true, 1));
        const std::string name = format.rawValue().toStdString();
        EXPECT_FALSE(image.hasAlphaChannel()) << name;
        EXPECT_EQ(image.size(), source.size()) << name;
        EXPECT_TRUE(near(image.pixelColor(2, 2), Qt::white, 12)) << name;
        // Black at alpha 128 over white leaves 255 - 128 = 127 in each channel.
        EXPECT_TRUE(near(image.pixelColor(30, 45), QColor(127, 127, 127), 12)) << name;
        EXPECT_TRUE(near(image.pixelColor(30, 20), QColor(0, 0, 255), 24)) << name;
    }
    // Not transparent: written as it is, so the colour under the clear corner (black) shows.
    const QImage asIs = decode(ImageEncoder::encode(source, ImageFormat::jpeg, false, 1));
    EXPECT_TRUE(near(asIs.pixelColor(2, 2), Qt::black, 12));
}

TEST(ImageEncoder, RecordsTheResolutionOfTheScaleInEveryFormat)
{
    const QImage source = windowCapture(32, 32);
    // The resolution is 72 times the scale, with scales below 1 counted as 1: 3 gives 216, while
    // 0.5 and 0 both give 72.
    const std::vector<std::pair<double, double>> scales = { { 2, 144 }, { 1, 72 }, { 0.5, 72 }, { 0, 72 }, { 3, 216 } };
    for (ImageFormat format : ImageFormat::allCases()) {
        for (const auto& [scale, expected] : scales) {
            const QImage image = decode(ImageEncoder::encode(source, format, false, scale));
            EXPECT_EQ(dotsPerInch(image), expected) << format.rawValue().toStdString() << " at scale " << scale;
            EXPECT_EQ(std::round(image.dotsPerMeterY() * 0.0254), expected);
        }
    }
}

TEST(ImageEncoder, OddSizedHeicRoundTrips)
{
    // HEIC commonly stores colour for pairs of pixels, and odd sides leave the last column and row
    // without a partner. The size and the corner at (100, 56) would show padding or cropping
    // there.
    QImage source(101, 57, QImage::Format_RGB32);
    source.fill(QColor(200, 40, 40));
    // The painter is a temporary, so it has finished with the image before the next statement
    // reads it.
    QPainter(&source).fillRect(QRect(50, 0, 51, 57), QColor(40, 200, 40));
    const QImage image = decode(ImageEncoder::encode(source, ImageFormat::heic, false, 2));
    EXPECT_EQ(image.size(), QSize(101, 57));
    EXPECT_TRUE(near(image.pixelColor(100, 56), QColor(40, 200, 40), 16));
    EXPECT_TRUE(near(image.pixelColor(0, 56), QColor(200, 40, 40), 16));
}

TEST(ImageEncoder, FlatteningKeepsRgbSpacesAndTurnsOthersIntoSrgb)
{
    QImage grey(8, 8, QImage::Format_Grayscale8);
    grey.fill(QColor(100, 100, 100));
    const auto flatGrey = ImageEncoder::flattened(grey);
    ASSERT_TRUE(flatGrey.has_value());
    EXPECT_FALSE(flatGrey->hasAlphaChannel());
    // Grey has no RGB space to keep, so the result is marked as sRGB, and the grey value must not
    // shift on the way.
    EXPECT_EQ(flatGrey->colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(flatGrey->pixelColor(3, 3), QColor(100, 100, 100));

    // At 16 x 16 the shadow takes rows 8 to 15 and the corner the first 8 columns above it. Blue
    // is left in columns 8 to 15 of the top half, where (12, 4) lies.
    QImage p3 = windowCapture(16, 16);
    p3.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    p3.setDevicePixelRatio(2); // must not shrink the drawing
    const auto flatP3 = ImageEncoder::flattened(p3);
    ASSERT_TRUE(flatP3.has_value());
    EXPECT_EQ(flatP3->colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    EXPECT_EQ(flatP3->size(), QSize(16, 16));
    EXPECT_EQ(flatP3->pixelColor(2, 2), QColor(Qt::white));
    EXPECT_EQ(flatP3->pixelColor(12, 4), QColor(0, 0, 255));
}

TEST(ImageEncoder, FailuresCarryTheRequestedFormat)
{
    for (ImageFormat format : ImageFormat::allCases()) {
        // A null image must fail with and without the flattening that transparency brings, and
        // with the same error.
        for (bool transparent : { false, true }) {
            try {
                ImageEncoder::encode(QImage(), format, transparent, 1);
                // Reached just when encode returns normally. An exception of another type isn't
                // caught here and fails the test too.
                ADD_FAILURE() << "a null image encoded";
            } catch (const ImageExportError& error) {
                EXPECT_EQ(error, ImageExportError::makeEncodingFailed(format));
                EXPECT_EQ(error.kind(), ImageExportError::encodingFailed);
            }
        }
    }
}
