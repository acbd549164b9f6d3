#include "Platform/ImageIO/PngWriter.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <png.h>

#include <sched.h>

#include <optional>
#include <thread>

namespace {

// Decodes with libpng's own reader, independently of Qt: straight RGBA, 8 bits a channel.
QImage decodeWithLibpng(const QByteArray& bytes)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.constData(), size_t(bytes.size())))
        return {};
    image.format = PNG_FORMAT_RGBA;
    QImage result(int(image.width), int(image.height), QImage::Format_RGBA8888);
    if (!png_image_finish_read(&image, nullptr, result.bits(), png_int_32(result.bytesPerLine()), nullptr)) {
        png_image_free(&image);
        return {};
    }
    return result;
}

// Screen-like rows (flat runs, which go unfiltered) mixed with noisy ones (which get filtered), starting with
// either kind: the writer's filter choices differ between the two.
QImage pngSample(int width, int height, QImage::Format format, bool startWithRuns)
{
    QImage image(width, height, format);
    QRandomGenerator random(quint32(width * 7919 + height));
    for (int y = 0; y < height; ++y) {
        const bool runs = (y / 5) % 2 == (startWithRuns ? 0 : 1);
        for (int x = 0; x < width; ++x) {
            const quint32 noise = random.generate();
            const int alpha = format == QImage::Format_RGB32 ? 255 : int(noise >> 24);
            image.setPixelColor(x, y,
                runs ? QColor(40 + y % 200, 90, 200, alpha)
                     : QColor(int(noise & 0xff), int((noise >> 8) & 0xff), (x * 3 + y) & 0xff, alpha));
        }
    }
    return image;
}

ImageIO::ImageProperties atResolution(double dotsPerInch)
{
    ImageIO::ImageProperties properties;
    properties.dotsPerInch = dotsPerInch;
    return properties;
}

} // namespace

// Sizes from a single pixel to several parallel stripes whose height does not divide the image's.
TEST(PngWriter, RoundTripsPixelsAndResolutionThroughQtAndLibpng)
{
    const QList<QSize> sizes { { 1, 1 }, { 1, 300 }, { 517, 1 }, { 3, 2 }, { 333, 257 }, { 1001, 301 },
        { 1920, 1081 } };
    for (const QSize size : sizes) {
        for (const QImage::Format format : { QImage::Format_RGB32, QImage::Format_ARGB32 }) {
            for (const bool startWithRuns : { true, false }) {
                const QImage source = pngSample(size.width(), size.height(), format, startWithRuns);
                const auto bytes = ImageIO::writePng(source, atResolution(144));
                const QString what = QStringLiteral("%1x%2 format %3 runs first %4")
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(int(format))
                                         .arg(startWithRuns);
                ASSERT_TRUE(bytes.has_value()) << qPrintable(what);

                const QImage viaQt = QImage::fromData(*bytes, "PNG");
                ASSERT_FALSE(viaQt.isNull()) << qPrintable(what);
                EXPECT_EQ(viaQt.hasAlphaChannel(), format == QImage::Format_ARGB32) << qPrintable(what);
                EXPECT_EQ(viaQt.convertToFormat(QImage::Format_ARGB32), source.convertToFormat(QImage::Format_ARGB32))
                    << qPrintable(what);
                EXPECT_EQ(viaQt.dotsPerMeterX(), 5669) << qPrintable(what); // 144 dpi
                EXPECT_EQ(viaQt.dotsPerMeterY(), 5669) << qPrintable(what);

                const QImage viaLibpng = decodeWithLibpng(*bytes);
                EXPECT_EQ(viaLibpng, source.convertToFormat(QImage::Format_RGBA8888)) << qPrintable(what);
            }
        }
    }
}

// Formats the writer converts first (premultiplied alpha, 24-bit) come back with the same colours.
TEST(PngWriter, ConvertedFormatsRoundTrip)
{
    const QImage source = pngSample(301, 200, QImage::Format_ARGB32, false);
    for (const QImage::Format format : { QImage::Format_RGB888, QImage::Format_RGBA8888, QImage::Format_Grayscale8 }) {
        const QImage converted = source.convertToFormat(format);
        const auto bytes = ImageIO::writePng(converted, atResolution(72));
        ASSERT_TRUE(bytes.has_value()) << int(format);
        EXPECT_EQ(decodeWithLibpng(*bytes), converted.convertToFormat(QImage::Format_RGBA8888)) << int(format);
    }
    EXPECT_FALSE(ImageIO::writePng(QImage(), atResolution(72)).has_value());
}

// The encoder runs as many threads as the cores it may use; the file must not depend on them, or the same capture
// would give other bytes on another machine. A stripe of every kind (drawn, filtered, drawn without background) is in
// an image large enough for several stripes.
TEST(PngWriter, SameFileWhateverTheCoresAtHand)
{
    QImage source = pngSample(1920, 1200, QImage::Format_RGB32, true);
    for (int y = 800; y < 1000; ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixelColor(x, y, (x / 2 + y) % 3 ? QColor(250, 250, 250) : QColor(20, 20, 20 + y % 100));
    const auto everyCore = ImageIO::writePng(source, atResolution(72));
    ASSERT_TRUE(everyCore.has_value());

    std::optional<QByteArray> oneCore;
    bool confined = false;
    std::thread([&] {
        cpu_set_t allowed;
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            return;
        for (int cpu = 0; cpu < CPU_SETSIZE && !confined; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed))
                continue;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            confined = sched_setaffinity(0, sizeof one, &one) == 0;
        }
        oneCore = ImageIO::writePng(source, atResolution(72));
    }).join();
    ASSERT_TRUE(confined);
    ASSERT_TRUE(oneCore.has_value());
    EXPECT_EQ(*oneCore, *everyCore);
}
