#include "ZevizuZur/RedactionImages.h"

#include "CoreKit/Numbers.h"
#include "ZevizuZur/Bitmap.h"
#include "ZevizuZur/BoxBlur.h"

#include <QPainter>

#include <cmath>

namespace {

/// ceil(length / divisor) as a pixel count, or none when that is no usable number (a NaN or infinite scale).
std::optional<int> dividedUp(int length, double divisor)
{
    return Numbers::exactInteger<int>(std::ceil(double(length) / divisor));
}

} // namespace

RedactionImages::RedactionImages(QImage base, double scale)
    : base(std::move(base))
    , scale(scale)
{
}

std::optional<QImage> RedactionImages::pixelated()
{
    if (!m_pixelated)
        m_pixelated = makePixelated();
    return *m_pixelated;
}

std::optional<QImage> RedactionImages::blurred()
{
    if (!m_blurred)
        m_blurred = makeBlurred();
    return *m_blurred;
}

std::optional<QImage> RedactionImages::makePixelated() const
{
    const double block = Numbers::roundHalfAway(12 * scale);
    const auto width = dividedUp(base.width(), block);
    const auto height = dividedUp(base.height(), block);
    if (!width || !height)
        return std::nullopt;
    return resampled(base, *width, *height);
}

std::optional<QImage> RedactionImages::makeBlurred() const
{
    const auto width = dividedUp(base.width(), 4);
    const auto height = dividedUp(base.height(), 4);
    if (!width || !height)
        return std::nullopt;
    const auto small = resampled(base, *width, *height);
    if (!small)
        return std::nullopt;
    return gaussianBlurred(*small, scale * 8 * 0.25);
}

std::optional<QImage> RedactionImages::resampled(const QImage& image, int width, int height)
{
    if (width <= 0 || height <= 0 || image.isNull())
        return std::nullopt;
    auto bitmap = Bitmap::make(QSize(width, height), image, Bitmap::hasAlpha(image));
    if (!bitmap)
        return std::nullopt;
    QPainter painter(&*bitmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, width, height), image);
    painter.end();
    return bitmap;
}

std::optional<QImage> RedactionImages::gaussianBlurred(const QImage& image, double sigma)
{
    if (image.isNull())
        return std::nullopt;
    QImage blurred = image.convertToFormat(
        Bitmap::isDeep(image) ? QImage::Format_RGBA64_Premultiplied : QImage::Format_ARGB32_Premultiplied);
    if (blurred.isNull() || !BoxBlur::blur(blurred, sigma))
        return std::nullopt;
    blurred.setColorSpace(Bitmap::colorSpaceOf(image));
    return blurred;
}
