#include "RecognitionKit/ImagePreparation.h"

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
    QImage flat(image.size(), QImage::Format_RGB32);
    if (flat.isNull())
        return image;
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        if (!painter.isActive())
            return image;
        painter.drawImage(QPoint(0, 0), image);
    }
    flat.setColorSpace(rgbSpaceOf(image));
    return flat;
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
