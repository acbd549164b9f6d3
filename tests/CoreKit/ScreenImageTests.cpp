/*
 * Checks how images are shrunk and moved between colour spaces, on bitmaps built in memory with
 * known pixels. The tests tell two outcomes apart: a redrawn image, judged by its size, format,
 * colour space and pixels, and the input handed back, recognised by its shared pixel memory. One
 * call to scaled can both shrink and convert, so it is tested for colour as well as for size. The
 * tests share only constant colour spaces and two helpers, so they can run in any order.
 */
#include "CoreKit/ScreenImage.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

QImage filled(
    int width, int height, QImage::Format format, QColor color, QColorSpace space = QColorSpace(QColorSpace::SRgb))
{
    QImage image(width, height, format);
    image.fill(color);
    // An invalid space leaves the image untagged, which is how the conversion test gets a source
    // of unknown colours.
    if (space.isValid())
        image.setColorSpace(space);
    return image;
}

// Compares addresses, not pixels: QImage copies share one buffer until one is written to, so equal
// addresses prove that nothing was redrawn. It must be constBits, since bits would detach a shared
// copy and change its address. Two null images also compare equal, both having a null pointer.
bool sameBitmap(const QImage& a, const QImage& b)
{
    return a.constBits() == b.constBits();
}

const QColorSpace sRGB(QColorSpace::SRgb);
const QColorSpace displayP3(QColorSpace::DisplayP3);

} // namespace

TEST(ScreenImage, ScalingRedrawsOnlyWhenTheImageMustShrink)
{
    const QImage source = filled(100, 80, QImage::Format_RGB32, Qt::darkCyan);
    struct Case {
        int width, height;
        QSize expected; // invalid: the very same image
    };
    // A size that is zero or negative, or that is smaller in neither direction, gives the source
    // back. One smaller side is enough for a redraw: 100×200 keeps the width and returns the
    // source, while 50×200 has half the width and is redrawn.
    const Case cases[] = {
        { 0, 40, {} },
        { 50, 0, {} },
        { -5, 40, {} },
        { 100, 80, {} },
        { 200, 160, {} },
        { 100, 200, {} },
        { 50, 40, { 50, 40 } },
        { 99, 80, { 99, 80 } },
        { 50, 200, { 50, 200 } }, // narrower but taller: stretched to the target
        { 1, 1, { 1, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.width).arg(c.height).toStdString());
        const QImage result = ScreenImage::scaled(source, c.width, c.height, sRGB);
        // An empty initialiser makes a QSize of -1×-1, which is invalid and so marks the cases
        // that expect no redraw.
        if (!c.expected.isValid()) {
            EXPECT_TRUE(sameBitmap(result, source));
        } else {
            EXPECT_EQ(result.size(), c.expected);
            EXPECT_EQ(result.colorSpace(), sRGB);
            // The source has one colour and is already in the target space, so neither averaging
            // nor conversion may shift it, even in the corner pixel.
            EXPECT_EQ(result.pixelColor(0, 0).rgb(), QColor(Qt::darkCyan).rgb());
        }
    }
}

TEST(ScreenImage, ThumbnailHasThePixelSizeOfItsLayer)
{
    // The caller passes the layer's bounds times the backing scale, each up to the next whole pixel.
    const QImage capture = filled(2880, 1800, QImage::Format_RGB32, Qt::gray);
    struct Case {
        QSizeF points;
        double scale;
        QSize expected;
    };
    const Case cases[] = {
        { { 240, 150 }, 1.0, { 240, 150 } }, { { 240, 150 }, 2.0, { 480, 300 } },
        { { 240.5, 150.25 }, 1.5, { 361, 226 } }, { { 333.3, 208.3 }, 1.25, { 417, 261 } },
        { { 1440, 900 }, 2.0, { 2880, 1800 } }, // the full size: nothing to shrink
    };
    for (const Case& c : cases) {
        // Rounding up matters at fractional scales: 240.5 × 1.5 is 360.75 and gives 361, and
        // 150.25 × 1.5 is 225.375 and gives 226, where rounding to nearest would give 225.
        const int width = static_cast<int>(std::ceil(c.points.width() * c.scale));
        const int height = static_cast<int>(std::ceil(c.points.height() * c.scale));
        const QImage thumbnail = ScreenImage::scaled(capture, width, height, sRGB);
        EXPECT_EQ(thumbnail.size(), c.expected);
    }
}

TEST(ScreenImage, ShrinkingAveragesWholeSourcePixels)
{
    // 2×2 blocks of four colours halve to one exact pixel each: the grid of the target falls on the source's.
    QImage blocks(4, 4, QImage::Format_RGB32);
    const QRgb colours[2][2] = { { qRgb(200, 0, 0), qRgb(0, 200, 0) }, { qRgb(0, 0, 200), qRgb(250, 250, 250) } };
    // Integer division repeats each colour over a 2×2 block: x = 3, y = 1 reads colours[0][1], the
    // green one.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            blocks.setPixel(x, y, colours[y / 2][x / 2]);
    // This only labels the pixels. With the same space as source and target no conversion takes
    // place, so the colours can be compared exactly.
    blocks.setColorSpace(sRGB);
    const QImage half = ScreenImage::scaled(blocks, 2, 2, sRGB);
    ASSERT_EQ(half.size(), QSize(2, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(half.pixel(x, y), colours[y][x]) << x << "," << y;

    // One-pixel stripes become their average, not one of the two (a thumbnail does not alias).
    QImage stripes(8, 2, QImage::Format_RGB32);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 2; ++y)
            stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    // Each target pixel covers one black and one white column, so its mean is 127.5 and the
    // tolerance absorbs the rounding. Picking a single column would give 0 or 255, and averaging
    // in linear light about 188.
    const QImage grey = ScreenImage::scaled(stripes, 4, 1, sRGB);
    for (int x = 0; x < 4; ++x)
        EXPECT_NEAR(qRed(grey.pixel(x, 0)), 128, 2);
}

TEST(ScreenImage, AlphaIsKeptPremultipliedAndOpaqueStaysOpaque)
{
    const QImage translucent = filled(40, 40, QImage::Format_ARGB32, QColor(255, 0, 0, 128));
    const QImage alphaOnly = filled(40, 40, QImage::Format_Alpha8, QColor(0, 0, 0, 64));
    const QImage opaque = filled(40, 40, QImage::Format_RGB888, QColor(10, 20, 30));
    // An indexed image can have alpha only through its colour table. This table comes from opaque
    // pixels, so redrawFormat must choose the format without alpha.
    const QImage indexed = opaque.convertToFormat(QImage::Format_Indexed8);

    const QImage a = ScreenImage::scaled(translucent, 20, 20, displayP3);
    EXPECT_EQ(a.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_NEAR(a.pixelColor(5, 5).alpha(), 128, 1);
    EXPECT_EQ(ScreenImage::scaled(alphaOnly, 20, 20, sRGB).format(), QImage::Format_ARGB32_Premultiplied);

    const QImage b = ScreenImage::scaled(opaque, 20, 20, displayP3);
    EXPECT_EQ(b.format(), QImage::Format_RGB32);
    EXPECT_FALSE(b.hasAlphaChannel());
    // Conversion settles the pixel format too: the 24-bit source comes back as RGB32, just as it
    // does from scaled.
    EXPECT_EQ(ScreenImage::converted(opaque, displayP3).format(), QImage::Format_RGB32);
    EXPECT_EQ(ScreenImage::redrawFormat(indexed), QImage::Format_RGB32);
    EXPECT_EQ(ScreenImage::converted(translucent, displayP3).format(), QImage::Format_ARGB32_Premultiplied);
}

TEST(ScreenImage, ConversionOnlyWhenBothSpacesAreKnownAndDiffer)
{
    const QImage red = filled(8, 8, QImage::Format_RGB32, QColor(255, 0, 0));
    const QImage untagged = filled(8, 8, QImage::Format_RGB32, QColor(255, 0, 0), QColorSpace());

    // Each of these calls lacks one thing a conversion needs: a target, a difference between the
    // spaces, a valid target, a known source space, or any pixels.
    EXPECT_TRUE(sameBitmap(ScreenImage::converted(red, std::nullopt), red));
    EXPECT_TRUE(sameBitmap(ScreenImage::converted(red, sRGB), red));
    EXPECT_TRUE(sameBitmap(ScreenImage::converted(red, QColorSpace()), red));
    EXPECT_TRUE(sameBitmap(ScreenImage::converted(untagged, displayP3), untagged));
    EXPECT_TRUE(sameBitmap(ScreenImage::converted(QImage(), displayP3), QImage()));

    // sRGB red lies inside Display P3, at about (234, 51, 35).
    const QImage p3 = ScreenImage::converted(red, displayP3);
    EXPECT_EQ(p3.colorSpace(), displayP3);
    EXPECT_EQ(p3.size(), red.size());
    EXPECT_NEAR(p3.pixelColor(3, 3).red(), 234, 3);
    EXPECT_NEAR(p3.pixelColor(3, 3).green(), 51, 3);
    EXPECT_NEAR(p3.pixelColor(3, 3).blue(), 35, 4);
    EXPECT_EQ(red.pixelColor(3, 3).red(), 255); // the input is untouched

    // Shrinking converts too; the result is in the target, else in the image's own space.
    const QImage small = ScreenImage::scaled(red, 4, 4, displayP3);
    EXPECT_EQ(small.colorSpace(), displayP3);
    EXPECT_NEAR(small.pixelColor(1, 1).red(), 234, 3);
    EXPECT_EQ(ScreenImage::scaled(red, 4, 4, std::nullopt).colorSpace(), sRGB);
    // With no source space there is nothing to convert from, so the numbers stay at 255, 0, 0 and
    // the result is labelled with the target. This differs from converted, which hands an untagged
    // image back still untagged.
    EXPECT_EQ(ScreenImage::scaled(untagged, 4, 4, displayP3).pixelColor(1, 1).rgb(), qRgb(255, 0, 0));
    EXPECT_EQ(ScreenImage::scaled(untagged, 4, 4, displayP3).colorSpace(), displayP3);
    // No colour space anywhere: nothing can be drawn, the image comes back as it is.
    EXPECT_TRUE(sameBitmap(ScreenImage::scaled(untagged, 4, 4, std::nullopt), untagged));
}
