/*
 * Shrinks an image into the copies that pixelated and blurred areas are drawn from. The public
 * getters run their make function on first use and keep the outcome; both makers draw through
 * `resampled`, and the blur follows on the small copy. With an area set, the blurred copy is
 * worked out only in patches around it, while the pixelated one is still made whole. The area has
 * to be set before the first `blurred()`, since a kept copy is not made again.
 */
#include "ZevizuZur/RedactionImages.h"

#include "CoreKit/BoxBlur.h"
#include "CoreKit/Numbers.h"
#include "ZevizuZur/Bitmap.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

/// ceil(length / divisor) as a pixel count, or none when that is no usable number (a NaN or infinite scale).
std::optional<int> dividedUp(int length, double divisor)
{
    // Rounding up keeps a pixel for a partial block at the edge: 100 / 24 = 4.17 gives 5.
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
    // The outer optional tells that an attempt was made, the inner one how it ended, so a failure
    // is kept as well.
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
    // A blur of 8 × scale base pixels, expressed in quarter-size pixels: scale 2 gives 16 × 0.25 =
    // 4.
    const double sigma = scale * 8 * 0.25;
    const auto whole = [&]() -> std::optional<QImage> {
        const auto small = resampled(base, *width, *height);
        return small ? gaussianBlurred(*small, sigma) : std::nullopt;
    };
    if (!m_area)
        return whole();

    // Only the small pixels the area's bilinear enlargement reads are made, and each of them blurred from a patch
    // reaching as far as the three boxes do together, so that it comes out as in the blur of the whole.
    const QRect bounds(0, 0, *width, *height);
    // The true ratio, not 0.25, because the small size was rounded up: 101 pixels become 26, a
    // ratio of 0.257.
    const double toSmallX = double(*width) / base.width();
    const double toSmallY = double(*height) / base.height();
    QRegion needed;
    for (const QRect& rect : *m_area) {
        const QRectF mapped(rect.x() * toSmallX, rect.y() * toSmallY, rect.width() * toSmallX, rect.height() * toSmallY);
        needed += mapped.toAlignedRect().adjusted(-2, -2, 2, 2) & bounds;
    }
    const std::array<int, 3> boxes = BoxBlur::radii(sigma);
    // The boxes run one after another, so their radii add up: 2, 2 and 3 would give a reach of 8
    // with the spare pixel.
    const int reach = boxes[0] + boxes[1] + boxes[2] + 1;
    QRegion patches;
    for (const QRect& rect : needed)
        patches += rect.adjusted(-reach, -reach, reach, reach) & bounds;
    auto small = Bitmap::make(bounds.size(), base, Bitmap::hasAlpha(base));
    if (!small)
        return std::nullopt;
    {
        QPainter painter(&*small);
        // Only the clip is narrowed; the image is still drawn over the full bounds, so the
        // sampling positions match those of a whole copy.
        painter.setClipRegion(patches);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(bounds), base);
    }
    const QImage unblurred = small->convertToFormat(
        Bitmap::isDeep(*small) ? QImage::Format_RGBA64_Premultiplied : QImage::Format_ARGB32_Premultiplied);
    if (unblurred.isNull())
        return std::nullopt;
    QImage result = unblurred;
    for (const QRect& rect : needed) {
        // Where the patch is cut off by the bounds, its edge is the image's own edge, so repeating
        // edge pixels there matches the blur of the whole.
        const QRect patch = rect.adjusted(-reach, -reach, reach, reach) & bounds;
        // A patch smaller than a box would have its boxes shortened: the whole is blurred then.
        if (std::max(patch.width(), patch.height()) < *std::max_element(boxes.begin(), boxes.end()))
            return whole();
        // Reads from `unblurred`, not `result`, so that a rectangle finished earlier is not
        // blurred a second time where patches overlap.
        const auto blurred = gaussianBlurred(unblurred.copy(patch), sigma);
        if (!blurred)
            return std::nullopt;
        // The patch copy starts at (0, 0), so the source position below is the target position
        // less the patch's origin.
        const qsizetype pixelBytes = result.depth() / 8;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            std::memcpy(result.scanLine(y) + rect.x() * pixelBytes,
                blurred->constScanLine(y - patch.y()) + (rect.x() - patch.x()) * pixelBytes,
                size_t(rect.width()) * size_t(pixelBytes));
    }
    result.setColorSpace(Bitmap::colorSpaceOf(*small));
    return result;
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
    // Ends painting before the bitmap is handed back; the painter's destructor would run only
    // after the return value is made.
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
