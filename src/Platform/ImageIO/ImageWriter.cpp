/*
 * Encodes an image by its content type, sending PNG and HEIC to their own writers and JPEG through
 * Qt into a memory buffer. A separate step lays an image onto white to remove transparency;
 * writeImage() does not call it, so a caller who needs it runs it beforehand.
 */
#include "Platform/ImageIO/ImageWriter.h"

#include "Platform/ImageIO/HeifCodec.h"
#include "Platform/ImageIO/PngWriter.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QPainter>

#include <cmath>

namespace ImageIO {

namespace {

int dotsPerMeter(double dotsPerInch)
{
    // Rounds to the nearest whole number: 72 dpi is 2834.6 dots per metre, stored as 2835.
    return int(std::lround(dotsPerInch / 0.0254));
}

// The image is taken by value, so setting the resolution detaches this copy and leaves the
// caller's image as it was.
std::optional<QByteArray> writeWithQt(QImage image, const char* format, const ImageProperties& properties)
{
    image.setDotsPerMeterX(dotsPerMeter(properties.dotsPerInch));
    image.setDotsPerMeterY(dotsPerMeter(properties.dotsPerInch));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, format);
    // Qt counts quality from 0 to 100: 0.85 becomes 85 and 1.7 is held to 100. Without a value the
    // encoder keeps its default.
    if (properties.lossyCompressionQuality)
        writer.setQuality(int(std::lround(qBound(0.0, *properties.lossyCompressionQuality, 1.0) * 100)));
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

} // namespace

bool canWrite(const QString& contentType)
{
    if (contentType == jpegType)
        return QImageWriter::supportedImageFormats().contains("jpeg");
    return contentType == pngType || contentType == heicType;
}

std::optional<QByteArray> writeImage(const QImage& image, const QString& contentType, const ImageProperties& properties)
{
    if (image.isNull() || !canWrite(contentType))
        return std::nullopt;
    if (contentType == pngType)
        return writePng(image, properties);
    if (contentType == jpegType)
        return writeWithQt(image, "jpeg", properties);
    return writeHeic(image, properties);
}

std::optional<QImage> flattenedOnWhite(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    // Qt's colour spaces are all RGB; an image without one (grey, indexed, untagged) is read as sRGB.
    const QColorSpace space = image.colorSpace().isValid() ? image.colorSpace() : QColorSpace(QColorSpace::SRgb);
    if (!space.isValid())
        return std::nullopt;
    QImage result(image.size(), QImage::Format_RGB32);
    if (result.isNull())
        return std::nullopt;
    // A new QImage holds uninitialised pixels, and source-over blends with what lies beneath, so
    // the white must come first.
    result.fill(Qt::white);
    {
        // The block ends the painter before the result is changed again and returned.
        QPainter painter(&result);
        if (!painter.isActive())
            return std::nullopt;
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Source and target rectangles in pixels, so a device pixel ratio on the image never rescales it.
        painter.drawImage(QRect(QPoint(0, 0), image.size()), image, image.rect());
    }
    result.setColorSpace(space);
    return result;
}

} // namespace ImageIO
