/*
 * Works out pin frames and zooms, and finds a window's edges inside a capture with a shadow. The
 * functions keep no state. The frame functions share centred and clamped, and treat a rectangle's
 * y as its bottom edge. windowShadowInsets reads the alpha of the image's middle column and row
 * and has edgeIndex look for the jump from shadow to window in each.
 */
#include "PinKit/PinGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace PinGeometry {

namespace {

    // Qt's QRectF keeps y growing downwards in name only: here minY is the bottom and maxY the top.
    double minY(const QRectF& r) { return r.y(); }
    double maxY(const QRectF& r) { return r.y() + r.height(); }

    QRectF centred(QSizeF size, QPointF centre)
    {
        return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
    }

    // An extent of 200 at 900 in an area from 0 to 1000 moves to 800. One of 1200 doesn't fit and
    // starts at -100, so it sticks out equally on both sides.
    double clampAxis(double origin, double extent, double areaMin, double areaExtent)
    {
        const double areaMax = areaMin + areaExtent;
        if (extent <= areaExtent)
            return std::min(std::max(origin, areaMin), areaMax - extent);
        return (areaMin + areaMax - extent) / 2;
    }

    // This format stores the bytes as red, green, blue, alpha on any platform, which is why the
    // readers below find alpha at offset 3 of each pixel.
    QImage rgbaPremultiplied(const QImage& image)
    {
        return image.format() == QImage::Format_RGBA8888_Premultiplied
            ? image
            : image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    }

} // namespace

Placement initialFrame(QSizeF size, std::optional<QRectF> sourceFrame, QPointF point, QRectF visibleFrame)
{
    // Returns early because the zoom below divides by both sides.
    if (size.width() <= 0 || size.height() <= 0)
        return { QRectF(point.x(), point.y(), 0, 0), 1 };
    if (size.width() > visibleFrame.width() * largeFraction || size.height() > visibleFrame.height() * largeFraction) {
        // The tighter side decides: 1600 × 1200 in a visible area of 1000 × 800 gives the smaller
        // of 0.333 and 0.3125, so the pin opens at 500 × 375.
        double zoom = std::min(
            visibleFrame.height() * fitFraction / size.height(), visibleFrame.width() * fitFraction / size.width());
        zoom = std::min(zoom, 1.0);
        const QSizeF pinSize = size * zoom;
        const QPointF centre = sourceFrame ? visibleFrame.center() : point;
        return { clamped(centred(pinSize, centre), visibleFrame), zoom };
    }
    // Not clamped, so the pin keeps the source's bottom-left corner even where that lies partly
    // outside the visible area.
    if (sourceFrame)
        return { QRectF(sourceFrame->x(), minY(*sourceFrame), size.width(), size.height()), 1 };
    return { clamped(centred(size, point), visibleFrame), 1 };
}

double clampedZoom(double proposed, QSizeF size, double current)
{
    const double longest = std::max(size.width(), size.height());
    // The lowest zoom leaves the longest side at 24 points, within 0.25 to 1: a side of 1000 gives
    // 0.25, 48 gives 0.5, and 10 gives 1 rather than 2.4.
    const double floor = longest <= 0 ? minimumZoom : std::min(std::max(minimumSide / longest, minimumZoom), 1.0);
    // The range stretches to include the current zoom: from 5 a pin can shrink to 4.8 without
    // first jumping to 4.
    const double lower = std::min(current, floor);
    const double upper = std::max(current, maximumZoom);
    return std::clamp(proposed, lower, upper);
}

// Sizes come from the image's size, not the old frame's, so repeated zooms don't add up rounding
// errors.
QRectF zoomedFrame(std::optional<QPointF> anchor, QRectF frame, QSizeF size, double zoom)
{
    const double w = size.width() * zoom;
    const double h = size.height() * zoom;
    if (anchor && frame.width() > 0 && frame.height() > 0) {
        // Keeps the anchor's share of the width: with x 100, width 200 and the anchor at 150, a
        // new width of 400 gives x 50, and the anchor is still a quarter of the way in.
        const double x = anchor->x() - w * (anchor->x() - frame.x()) / frame.width();
        const double y = anchor->y() - h * (anchor->y() - minY(frame)) / frame.height();
        return QRectF(x, y, w, h);
    }
    // The top edge stays, so the bottom moves to the old top less the new height.
    return QRectF(frame.x(), maxY(frame) - h, w, h);
}

QRectF clamped(QRectF rect, QRectF area)
{
    return QRectF(clampAxis(rect.x(), rect.width(), area.x(), area.width()),
        clampAxis(rect.y(), rect.height(), area.y(), area.height()), rect.width(), rect.height());
}

QRectF onScreenFrame(QRectF frame, const std::vector<QRectF>& screens, QRectF fallback)
{
    const double needW = std::min(frame.width(), 40.0);
    const double needH = std::min(frame.height(), 40.0);
    for (const QRectF& screen : screens) {
        const QRectF overlap = screen.intersected(frame);
        // Screens are judged one by one: a pin 60 wide with 30 points on each of two screens
        // passes on neither and goes to the fallback.
        if (!overlap.isEmpty() && overlap.width() >= needW && overlap.height() >= needH)
            return frame;
    }
    return clamped(centred(frame.size(), fallback.center()), fallback);
}

std::optional<int> edgeIndex(const std::vector<int>& samples, int limit)
{
    // Added in 64 bits, so that the largest int as limit doesn't overflow.
    const long long n = std::min<long long>(static_cast<long long>(samples.size()), static_cast<long long>(limit) + 1);
    if (n < 2)
        return std::nullopt;
    int bestRise = std::numeric_limits<int>::min();
    int bestIndex = 0;
    for (int i = 1; i < n; ++i) {
        const int rise = samples[size_t(i)] - samples[size_t(i) - 1];
        // Of equal rises the first wins. Samples 0, 10, 90, 255 rise by 10, 80 and 165, so the
        // result is index 3.
        if (rise > bestRise) {
            bestRise = rise;
            bestIndex = i;
        }
    }
    if (bestRise >= 64)
        return bestIndex;
    return std::nullopt;
}

std::optional<std::vector<int>> columnAlpha(const QImage& image, int column)
{
    if (image.isNull() || image.height() <= 0 || column < 0 || column >= image.width())
        return std::nullopt;
    const QImage rgba = rgbaPremultiplied(image);
    if (rgba.isNull())
        return std::nullopt;
    std::vector<int> samples(size_t(rgba.height()));
    for (int y = 0; y < rgba.height(); ++y)
        samples[size_t(y)] = rgba.constScanLine(y)[column * 4 + 3];
    return samples;
}

std::optional<std::vector<int>> regionAlpha(const QImage& image, int row)
{
    if (image.isNull() || image.width() <= 0 || row < 0 || row >= image.height())
        return std::nullopt;
    const QImage rgba = rgbaPremultiplied(image);
    if (rgba.isNull())
        return std::nullopt;
    std::vector<int> samples(size_t(rgba.width()));
    const uchar* line = rgba.constScanLine(row);
    for (int x = 0; x < rgba.width(); ++x)
        samples[size_t(x)] = line[x * 4 + 3];
    return samples;
}

std::optional<std::pair<double, double>> windowShadowInsets(const QImage& image, QSizeF contentSize, double scale)
{
    if (scale <= 0)
        return std::nullopt;
    const double extraW = image.width() / scale - contentSize.width();
    const double extraH = image.height() / scale - contentSize.height();
    // A capture smaller than its content by half a point or more doesn't match it; smaller
    // differences count as rounding.
    if (extraW <= -0.5 || extraH <= -0.5)
        return std::nullopt;
    if (extraW < 0.5 && extraH < 0.5)
        return std::pair { 0.0, 0.0 };
    const auto column = columnAlpha(image, image.width() / 2);
    if (!column)
        return std::nullopt;
    const auto row = regionAlpha(image, image.height() / 2);
    if (!row)
        return std::nullopt;
    const int rh = int(std::round(scale * extraH));
    const int rw = int(std::round(scale * extraW));
    // The limit reaches one sample past the extra pixels, so an edge that rounding has shifted by
    // one is still found.
    const auto top = edgeIndex(*column, rh + 1);
    if (!top)
        return std::nullopt;
    const auto left = edgeIndex(*row, rw + 1);
    if (!left)
        return std::nullopt;
    const double leftPoints = *left / scale;
    const double topPoints = *top / scale;
    // The side shadows must be about equal: 550 points of image for 500 of content expects the
    // left edge at 25, give or take 2. The top edge merely has to lie within the extra height, as
    // the shadow may differ above and below.
    if (std::abs(leftPoints - extraW / 2) <= 2 && topPoints <= extraH + 0.5)
        return std::pair { leftPoints, topPoints };
    return std::nullopt;
}

} // namespace PinGeometry
