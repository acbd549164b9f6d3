// Reading image files from outside: oversized or disguised files give nothing before any pixel is decoded.
#include "Platform/ImageIO/HeifStructure.h"
#include "Platform/ImageIO/ImageFileReader.h"
#include "Platform/ImageIO/ImageWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

const QString fixtures = QStringLiteral(VANTORELLE_SOURCE_DIR "/tests/fixtures/images/");

ImageIO::ImageFileOptions limit(qint64 pixels, QByteArray format = {})
{
    ImageIO::ImageFileOptions options;
    options.maximumPixels = pixels;
    options.requiredFormat = std::move(format);
    return options;
}

QImage sample(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 11 % 256, 90));
    return image;
}

QByteArray chunk(const char* type, const QByteArray& data)
{
    QByteArray body = QByteArray(type, 4) + data;
    QByteArray out(4, '\0');
    qToBigEndian(quint32(data.size()), out.data());
    out += body;
    QByteArray crc(4, '\0');
    qToBigEndian(quint32(::crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))), crc.data());
    return out + crc;
}

/// An 8-bit grey PNG of one colour, deflated row by row so that the test never holds the raw pixels.
QByteArray flatGreyPng(int width, int height)
{
    QByteArray header(13, '\0');
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    header[8] = 8; // bit depth; colour type 0 (grey)
    z_stream stream {};
    deflateInit(&stream, Z_BEST_SPEED);
    const QByteArray row(width + 1, '\0');
    QByteArray compressed;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (int y = 0; y < height; ++y) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        stream.avail_in = uInt(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, flush);
            compressed.append(buffer.constData(), buffer.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", compressed) + chunk("IEND", {});
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// First in this file: writing or reading another format loads Qt's image format plugins for the whole process.
TEST(ImageFileReader, PngAndJpegAreReadWithoutLoadingEveryImageFormatPlugin)
{
    const auto mapped = [](const char* plugin) {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QByteArray("/imageformats/") + plugin);
    };
    if (mapped(""))
        GTEST_SKIP() << "an image format plugin is loaded already";
    const QByteArray png = flatGreyPng(20, 10);
    EXPECT_EQ(ImageIO::decodeImage(png, limit(200, "png")).value_or(QImage()).size(), QSize(20, 10));
    EXPECT_FALSE(mapped(""));
    QFile jpeg(fixtures + "jpeg-named.png");
    ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ImageIO::decodeImage(jpeg.readAll(), limit(1 << 20, "jpeg")));
    EXPECT_FALSE(mapped("libqtiff"));
    EXPECT_FALSE(mapped("libqgif"));
}

TEST(ImageFileReader, ThePixelLimitHoldsForEveryFormatAndAFlatMaximumOpens)
{
    QTemporaryDir dir;
    const QImage image = sample(40, 30);
    write(dir.path() + "/a.png", ImageIO::writeImage(image, ImageIO::pngType, {}).value());
    write(dir.path() + "/a.jpg", ImageIO::writeImage(image, ImageIO::jpegType, {}).value());
    write(dir.path() + "/a.heic", ImageIO::writeImage(image, ImageIO::heicType, {}).value());
    for (const char* name : { "a.png", "a.jpg", "a.heic" }) {
        const QString path = dir.path() + "/" + name;
        EXPECT_EQ(ImageIO::decodeImageFile(path, limit(1200)).value_or(QImage()).size(), QSize(40, 30)) << name;
        EXPECT_FALSE(ImageIO::decodeImageFile(path, limit(1199))) << name;
    }

    // 16384 × 16384 grey pixels decode to 256 MB, twice Qt's own default limit.
    write(dir.path() + "/flat.png", flatGreyPng(16384, 16384));
    const auto flat = ImageIO::decodeImageFile(dir.path() + "/flat.png", limit(qint64(1) << 28));
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->size(), QSize(16384, 16384));
}

TEST(ImageFileReader, ARequiredFormatIsToldFromTheBytes)
{
    QTemporaryDir dir;
    write(dir.path() + "/real.png", ImageIO::writeImage(sample(8, 8), ImageIO::pngType, {}).value());
    EXPECT_TRUE(ImageIO::decodeImageFile(dir.path() + "/real.png", limit(64, "png")));
    EXPECT_FALSE(ImageIO::decodeImageFile(fixtures + "jpeg-named.png", limit(1 << 20, "png")));
    EXPECT_TRUE(ImageIO::decodeImageFile(fixtures + "jpeg-named.png", limit(1 << 20)));
}

TEST(ImageFileReader, AHeifIsHeldToTheLimitOnEveryPictureItWouldBuild)
{
    const auto corpus = [](const char* name) {
        QFile file(QStringLiteral(VANTORELLE_SOURCE_DIR "/tests/Fuzz/corpus/image-file/") + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // 1.2 KB whose alpha grid's data runs past its "idat" box: libheif read the next box's name as a canvas of
    // 29801 × 27759 pixels and allocated 2.4 GB for it.
    const QByteArray spilling = corpus("heic-oversized-tile.heic");
    ASSERT_FALSE(spilling.isEmpty());
    EXPECT_FALSE(ImageIO::heifLargestImagePixels(spilling));
    EXPECT_FALSE(ImageIO::decodeImage(spilling, limit(qint64(1) << 28)));

    // A 12 × 8 image whose one 64 × 64 tile is placed on a grid; the grid's canvas, grown to 28672 × 28672, is what
    // libheif would allocate, though the primary image still declares 12 × 8.
    QByteArray grid = corpus("small.heic");
    const qsizetype canvas = grid.indexOf(QByteArray::fromHex("00000000000c0008"));
    ASSERT_GT(canvas, 0);
    EXPECT_EQ(ImageIO::heifLargestImagePixels(grid), 12 * 8);
    grid.replace(canvas + 4, 4, QByteArray::fromHex("70007000"));
    EXPECT_EQ(ImageIO::heifLargestImagePixels(grid), qint64(28672) * 28672);
    EXPECT_FALSE(ImageIO::decodeImage(grid, limit(qint64(1) << 28)));

    // A 40 × 30 image coded as one 64 × 64 picture is held to its own size.
    const QByteArray heic = ImageIO::writeImage(sample(40, 30), ImageIO::heicType, {}).value();
    EXPECT_EQ(ImageIO::heifLargestImagePixels(heic), 1200);
    EXPECT_FALSE(ImageIO::heifLargestImagePixels(heic.left(heic.size() / 3)));
}
