/*
 * Decides the pixel format and colour space of the editor's bitmaps and creates or converts images
 * accordingly. Both make and converted take their format from formatFor, which asks isDeep whether
 * 8 bits per component are enough, and both refuse sizes over the pixel limit by returning no
 * image.
 */
#include "ZevizuZur/Bitmap.h"

namespace Bitmap {

bool hasAlpha(const QImage& image)
{
    return image.hasAlphaChannel();
}

bool isDeep(const QImage& image)
{
    // The 10-bit formats and 16-bit grey count as deep too, so formatFor gives them 16 bits per
    // component instead of cutting them to 8.
    switch (image.format()) {
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied:
        return true;
    default:
        return false;
    }
}

bool isPlainRGB(const QImage& image)
{
    // Grey, indexed, 10-bit and floating-point formats fall through to false.
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
        return true;
    default:
        return false;
    }
}

QColorSpace colorSpaceOf(const QImage& image)
{
    const QColorSpace space = image.colorSpace();
    return space.isValid() ? space : QColorSpace(QColorSpace::SRgb);
}

QImage::Format formatFor(const QImage& model, bool alpha)
{
    if (isDeep(model))
        return alpha ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBX64;
    return alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

std::optional<QImage> make(const QSize& size, const QImage& model, bool alpha)
{
    // The product is taken in 64 bits because 65536 × 65536 is 2^32, which would overflow an int
    // and slip past the limit.
    if (size.isEmpty() || qint64(size.width()) * qint64(size.height()) > maximumPixels)
        return std::nullopt;
    QImage bitmap(size, formatFor(model, alpha));
    if (bitmap.isNull())
        return std::nullopt;
    // A new QImage's memory is uninitialised, so it must be filled before anyone reads it.
    bitmap.fill(alpha ? Qt::transparent : Qt::black);
    bitmap.setColorSpace(colorSpaceOf(model));
    return bitmap;
}

std::optional<QImage> converted(const QImage& image, bool alpha)
{
    if (qint64(image.width()) * qint64(image.height()) > maximumPixels)
        return std::nullopt;
    // A null image has zero pixels and passes the limit, but its conversion is null too and ends
    // as no result.
    QImage result = image.convertToFormat(formatFor(image, alpha));
    if (result.isNull())
        return std::nullopt;
    // This only labels the pixels as sRGB and changes none of them; an image with its own colour
    // space keeps it.
    if (!result.colorSpace().isValid())
        result.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return result;
}

} // namespace Bitmap
