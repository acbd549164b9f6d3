/*
 * Writes small images and Exif blocks and reads them back whole, cut short or over the limit.
 * Input that cannot be used must give an empty result, not a wrong one.
 */
#include "Platform/ImageIO/HeifCodec.h"
#include "Platform/ImageIO/ImageReader.h"
#include "Platform/ImageIO/ImageWriter.h"

#include <gtest/gtest.h>

TEST(ImageIO, ExifResolutionReadsBackWholeAndFractional)
{
    EXPECT_EQ(ImageIO::resolutionFromExif(ImageIO::exifWithResolution(144)), 144.0);
    // A missing result becomes 0 and fails the comparison instead of throwing.
    EXPECT_NEAR(ImageIO::resolutionFromExif(ImageIO::exifWithResolution(108.5)).value_or(0), 108.5, 1e-9);
    // As libheif hands it back: a 4-byte offset in front of the TIFF header.
    EXPECT_EQ(ImageIO::resolutionFromExif(QByteArray(4, '\0') + ImageIO::exifWithResolution(72)), 72.0);
}

TEST(ImageIO, DamagedInputGivesNothingRatherThanACrash)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QByteArray heic = ImageIO::writeImage(image, ImageIO::heicType, {}).value_or(QByteArray());
    ASSERT_FALSE(heic.isEmpty());
    for (const QByteArray& bytes : { heic.left(heic.size() / 2), heic.left(40), QByteArray("junk"), QByteArray() })
        EXPECT_FALSE(ImageIO::readImage(bytes).has_value()) << bytes.size();
    const QByteArray exif = ImageIO::exifWithResolution(144);
    // Tries each shorter length, the empty one included. A cut may spare what the reader needs, so
    // 144 is accepted, but no other number is.
    for (int cut = 0; cut < exif.size(); ++cut) {
        const auto dpi = ImageIO::resolutionFromExif(exif.left(cut));
        EXPECT_TRUE(!dpi || *dpi == 144.0) << cut;
    }
    // A type the writer does not handle gives nothing, even for a good image.
    EXPECT_FALSE(ImageIO::writeImage(image, QStringLiteral("public.tiff"), {}).has_value());
}

TEST(ImageIO, AnImageAboveThePixelLimitIsRefused)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    for (const QString& type : { ImageIO::pngType, ImageIO::jpegType, ImageIO::heicType }) {
        const QByteArray bytes = ImageIO::writeImage(image, type, {}).value_or(QByteArray());
        ASSERT_FALSE(bytes.isEmpty()) << type.toStdString();
        EXPECT_EQ(ImageIO::readImage(bytes, 40 * 30).value_or(QImage()).size(), QSize(40, 30)) << type.toStdString();
        // The limit is inclusive: 40 × 30 is 1200 pixels, accepted at 1200 and refused at 1199.
        EXPECT_FALSE(ImageIO::readImage(bytes, 40 * 30 - 1).has_value()) << type.toStdString();
    }
}
