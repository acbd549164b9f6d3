#include "RecognitionKit/ImagePreparation.h"

#include "Platform/ImageIO/ImageWriter.h"

#include <QColorSpace>
#include <QPainter>

#include <cmath>

namespace RecognitionKit {

namespace {

QColorSpace rgbSpaceOf(const QImage& image)
{
    const QColorSpace space = image.colorSpace();
    return space.isValid() ? space : QColorSpace(QColorSpace::SRgb);
}

} // namespace

QImage flattenedOnWhite(const QImage& image)
{
    if (image.isNull() || !image.hasAlphaChannel())
        return image;
    return ImageIO::flattenedOnWhite(image).value_or(image);
}

std::optional<QImage> upscaled(const QImage& image, double factor)
{
    if (image.isNull())
        return std::nullopt;
    const int width = int(std::trunc(image.width() * factor));
    const int height = int(std::trunc(image.height() * factor));
    if (width < 1 || height < 1)
        return std::nullopt;
    QImage large = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (large.isNull())
        return std::nullopt;
    if (large.hasAlphaChannel())
        large = flattenedOnWhite(large);
    large = large.convertToFormat(QImage::Format_RGB32);
    if (large.isNull())
        return std::nullopt;
    large.setColorSpace(rgbSpaceOf(image));
    return large;
}

std::optional<QImage> inverted(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    QImage result = image.copy();
    if (result.isNull())
        return std::nullopt;
    result.invertPixels(QImage::InvertRgb);
    return result;
}

} // namespace RecognitionKit
