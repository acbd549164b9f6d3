// Opening image files in the editor, and the copies that pixelated and blurred areas are drawn from.
#include "Platform/ImageIO/ImageWriter.h"
#include "ZevizuZur/CocoaError.h"
#include "ZevizuZur/ImageFile.h"
#include "ZevizuZur/RedactionImages.h"
#include "Platform/Async/Run.h"
#include "TestImages.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace {

using TestImages::sample;
using TestImages::write;

const QString imageFixtures = QStringLiteral(VANTORELLE_SOURCE_DIR "/tests/fixtures/images/");

// The resolution is handed to the writer and not set on the image, so a test can ask for the same
// pixels at different densities.
QByteArray encoded(const QImage& image, const QString& type, double dotsPerInch)
{
    ImageIO::ImageProperties properties;
    properties.dotsPerInch = dotsPerInch;
    return ImageIO::writeImage(image, type, properties).value();
}

/// A JPEG of `image` that says it must be turned by `orientation` (an Exif APP1 segment after the JFIF one).
QByteArray jpegWithOrientation(const QImage& image, quint16 orientation)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    // The header of a little-endian TIFF block whose first directory starts at byte 8, directly
    // after it. The length is given because the literal contains zero bytes and would otherwise be
    // cut at the first one.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    const auto put16 = [&tiff](quint16 v) { tiff.append(char(v & 0xFF)).append(char(v >> 8)); };
    put16(1);          // one entry
    put16(0x0112);     // Orientation
    put16(3);          // SHORT
    // The number of values, always four bytes wide. The value itself is a two-byte number in a
    // four-byte field, so a zero follows it as filling.
    tiff.append(QByteArray("\x01\0\0\0", 4));
    put16(orientation);
    put16(0);
    tiff.append(QByteArray(4, '\0')); // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // The segment's length is written high byte first, unlike the TIFF data, and counts its own
    // two bytes but not the marker. Here the payload is 6 + 26 = 32 bytes, so the length is 34.
    segment.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF)).append(payload);
    // The JFIF segment follows the two-byte start marker and has a two-byte marker of its own, so
    // its length sits at bytes 4 and 5 and is counted from there. The casts to uchar keep bytes
    // above 127 from turning negative.
    const qsizetype app0End = 4 + ((qsizetype(uchar(jpeg[4])) << 8) | uchar(jpeg[5]));
    return jpeg.left(app0End) + segment + jpeg.mid(app0End);
}

// Returns 0 when the file reads without an error, so a bad file that is accepted shows up as a
// wrong code. Exceptions of other types are not caught and fail the test.
int errorCodeOf(const QUrl& url)
{
    try {
        ImageFile::readNow(url);
    } catch (const CocoaError& error) {
        EXPECT_EQ(error.url(), url);
        return error.code();
    }
    return 0;
}

} // namespace

TEST(ImageFile, TheScaleComesFromTheResolutionOfEveryFormat)
{
    QTemporaryDir dir;
    const QImage image = sample(30, 20);
    const struct {
        const char* name;
        QString type;
        double dpi;
        // Only whole multiples of 72 count as a scale: 144 gives 2 and 216 gives 3, while 150 is
        // not rounded to the nearest and stays at 1.
        double scale;
    } cases[] = {
        { "72.png", ImageIO::pngType, 72, 1 },
        { "144.png", ImageIO::pngType, 144, 2 },
        { "150.png", ImageIO::pngType, 150, 1 },
        { "216.png", ImageIO::pngType, 216, 3 },
        { "144.jpg", ImageIO::jpegType, 144, 2 },
        { "scale-2.heic", ImageIO::heicType, 144, 2 },
    };
    for (const auto& c : cases) {
        const QUrl url = QUrl::fromLocalFile(write(dir.path() + "/" + c.name, encoded(image, c.type, c.dpi)));
        const ImageFile::Contents contents = Async::waitFor(ImageFile::read(url));
        EXPECT_EQ(contents.scale, c.scale) << c.name;
        EXPECT_EQ(contents.image.size(), QSize(30, 20)) << c.name;
    }
    QImage plain = image;
    // Written by Qt's own encoder with no resolution asked for, which must read as scale 1.
    EXPECT_EQ(ImageFile::readNow(QUrl::fromLocalFile(write(dir.path() + "/none.bmp", [&] {
        QByteArray bmp;
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        plain.save(&buffer, "BMP");
        return bmp;
    }()))).scale, 1);
    // Values that cannot be a scale fall back to 1. The neighbours 143 and 145 show how close to
    // 144 a value must be to count as 2.
    for (const double dpi : { std::nan(""), 0.0, 71.9, 143.0, 145.0 })
        EXPECT_EQ(ImageFile::scaleForResolution(dpi), 1) << dpi;
}

TEST(ImageFile, AnOrientedJPEGReadsUpright)
{
    QTemporaryDir dir;
    QImage stored(40, 20, QImage::Format_RGB32);
    stored.fill(Qt::white);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            stored.setPixel(x, y, qRgb(220, 0, 0));
    // The red block covers the stored corner only. With a height of 20, a stored point (x, y)
    // lands at (19 - y, x), so (2, 2) inside the block is looked up at (17, 2), and (2, 2) of the
    // upright picture comes from the white part.
    const QUrl url = QUrl::fromLocalFile(write(dir.path() + "/turned.jpg", jpegWithOrientation(stored, 6)));
    const QImage upright = ImageFile::readNow(url).image;
    ASSERT_EQ(upright.size(), QSize(20, 40));
    // Orientation 6 turns the stored picture a quarter clockwise: its top-left corner goes to the top-right.
    EXPECT_GT(qRed(upright.pixel(17, 2)), 180);
    EXPECT_LT(qGreen(upright.pixel(17, 2)), 60);
    EXPECT_GT(qGreen(upright.pixel(2, 2)), 200);
}

// Each source format has one expected result: eight-bit kinds go to RGB32, deep grey keeps 16 bits
// a channel, and floating point with alpha becomes premultiplied 16-bit integers.
TEST(ImageFile, PixelsAreBroughtToIntegerRGB)
{
    QImage grey(4, 3, QImage::Format_Grayscale8);
    grey.fill(128);
    QImage deepGrey(4, 3, QImage::Format_Grayscale16);
    deepGrey.fill(Qt::gray);
    QImage floats(4, 3, QImage::Format_RGBA32FPx4);
    floats.fill(QColor::fromRgbF(0.25f, 0.5f, 0.75f, 0.5f));
    QImage indexed = sample(4, 3).convertToFormat(QImage::Format_Indexed8);
    const struct {
        QImage image;
        QImage::Format format;
    } cases[] = {
        { grey, QImage::Format_RGB32 },
        { deepGrey, QImage::Format_RGBX64 },
        { floats, QImage::Format_RGBA64_Premultiplied },
        { indexed, QImage::Format_RGB32 },
    };
    for (const auto& c : cases) {
        const auto normalized = ImageFile::normalized(c.image);
        ASSERT_TRUE(normalized);
        EXPECT_EQ(normalized->format(), c.format) << c.image.format();
        EXPECT_EQ(normalized->size(), c.image.size());
        // No colour space is set on the grey and floating-point images above, so normalizing has
        // to supply one.
        EXPECT_TRUE(normalized->colorSpace().isValid());
    }
    EXPECT_EQ(qRed(ImageFile::normalized(grey)->pixel(0, 0)), 128);
    const QRgba64 color = ImageFile::normalized(floats)->pixelColor(1, 1).rgba64();
    // Half of 65535 is 32767.5, and the margin allows for rounding on the way from floating point.
    EXPECT_NEAR(color.alpha(), 32768, 2);
    const QImage rgb = sample(4, 3);
    // An equal cache key means the same pixel data: an image that already fits is passed on
    // without conversion or a copy.
    EXPECT_EQ(ImageFile::normalized(rgb)->cacheKey(), rgb.cacheKey());
}

TEST(ImageFile, EveryBadFileGivesTheCorruptFileErrorWithItsURLAndAMissingOneSaysItIsMissing)
{
    QTemporaryDir dir;
    // Opening a named pipe for reading normally blocks until someone writes to it. Nobody does
    // here, so a reader that opened it in the plain way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path() + "/fifo.png").constData(), 0600), 0);
    QDir().mkdir(dir.path() + "/folder.png");
    const QStringList files = { imageFixtures + "truncated.png", imageFixtures + "truncated.jpg", imageFixtures + "truncated.heic",
        imageFixtures + "empty.png", imageFixtures + "declares-100000x100000.png", imageFixtures + "text.heic",
        dir.path() + "/fifo.png", dir.path() + "/folder.png" };
    for (const QString& file : files)
        EXPECT_EQ(errorCodeOf(QUrl::fromLocalFile(file)), CocoaError::fileReadCorruptFile) << file.toStdString();
    // A missing folder on the way counts as a missing file too, not as a corrupt one.
    for (const QString& file : { dir.path() + "/missing.png", dir.path() + "/gone/missing.png" })
        EXPECT_EQ(errorCodeOf(QUrl::fromLocalFile(file)), CocoaError::fileReadNoSuchFile) << file.toStdString();
    EXPECT_EQ(CocoaError(CocoaError::fileReadNoSuchFile, QUrl::fromLocalFile(dir.path() + "/missing.png")).localizedDescription(),
        QString::fromUtf8("The file “missing.png” couldn’t be opened because there is no such file."));
    // A disguised file is still an image.
    EXPECT_EQ(ImageFile::readNow(QUrl::fromLocalFile(imageFixtures + "jpeg-named.png")).image.size(), QSize(96, 64));
    // The asynchronous read has to carry the exception over to the place that waits for the
    // result.
    EXPECT_THROW(Async::waitFor(ImageFile::read(QUrl::fromLocalFile(imageFixtures + "empty.png"))), CocoaError);
}

// The sizes fit blocks of 12 pixels times the scale for pixelating and a quarter of the image for
// blurring, both rounded up: 100 / 12 gives 9, 100 / 24 gives 5, and 50 / 4 gives 13. The blurred
// size does not depend on the scale.
TEST(RedactionImages, CopiesHaveTheirSizesAndAreMadeOnce)
{
    const struct {
        QSize base;
        double scale;
        QSize pixelated;
        QSize blurred;
    } cases[] = {
        { { 100, 50 }, 1, { 9, 5 }, { 25, 13 } },
        { { 100, 50 }, 2, { 5, 3 }, { 25, 13 } },
        { { 101, 50 }, 1, { 9, 5 }, { 26, 13 } },
        { { 100, 50 }, 1.02, { 9, 5 }, { 25, 13 } },
    };
    for (const auto& c : cases) {
        RedactionImages images(sample(c.base.width(), c.base.height()), c.scale);
        EXPECT_EQ(images.pixelated().value_or(QImage()).size(), c.pixelated);
        const auto blurred = images.blurred();
        ASSERT_TRUE(blurred);
        EXPECT_EQ(blurred->size(), c.blurred);
        // Equal cache keys on repeated calls show that the copy is made once and then handed out
        // again.
        EXPECT_EQ(images.blurred()->cacheKey(), blurred->cacheKey());
        EXPECT_EQ(images.pixelated()->cacheKey(), images.pixelated()->cacheKey());
    }
    RedactionImages broken(sample(10, 10), std::numeric_limits<double>::quiet_NaN());
    // Asked twice, because a failed attempt must go on giving no image on later calls as well.
    EXPECT_FALSE(broken.pixelated());
    EXPECT_FALSE(broken.pixelated());
    RedactionImages empty(QImage(), 1);
    EXPECT_FALSE(empty.blurred());
}

TEST(RedactionImages, TheBlurSmoothsAndKeepsAFlatImageFlat)
{
    QImage flat(64, 48, QImage::Format_RGB32);
    flat.fill(qRgb(10, 200, 30));
    const auto same = RedactionImages::gaussianBlurred(flat, 4);
    ASSERT_TRUE(same);
    // The corners matter most: there the blur reaches past the image, and counting the outside as
    // black would darken them. The mask drops the unused top byte.
    for (const QPoint p : { QPoint(0, 0), QPoint(63, 47), QPoint(30, 20) })
        EXPECT_EQ(same->pixel(p) & 0xFFFFFF, qRgb(10, 200, 30) & 0xFFFFFF);

    QImage edge(64, 1, QImage::Format_RGB32);
    for (int x = 0; x < 64; ++x)
        edge.setPixel(x, 0, x < 32 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    const auto soft = RedactionImages::gaussianBlurred(edge, 4);
    ASSERT_TRUE(soft);
    // Both ends are over 30 pixels from the edge in the middle, so the blur must leave them pure
    // black and white.
    EXPECT_EQ(qRed(soft->pixel(0, 0)), 0);
    EXPECT_EQ(qRed(soft->pixel(63, 0)), 255);
    // The edge runs between pixels 31 and 32. Pixel 31 must take on clearly some white yet stay
    // below half, and pixel 32 must be above half, so the blur does not shift the edge to one
    // side.
    EXPECT_GT(qRed(soft->pixel(31, 0)), 60);
    EXPECT_LT(qRed(soft->pixel(31, 0)), 128);
    EXPECT_GT(qRed(soft->pixel(32, 0)), 128);
    // Brightness may not fall anywhere from left to right, which rules out ripples beside the
    // edge.
    for (int x = 1; x < 64; ++x)
        EXPECT_GE(qRed(soft->pixel(x, 0)), qRed(soft->pixel(x - 1, 0)));
}
