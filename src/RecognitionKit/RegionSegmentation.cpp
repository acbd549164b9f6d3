/*
 * Divides a bitmap into rectangles to recognise one at a time, cutting along blank columns and
 * rows. textRegions starts from the whole bitmap; cutRegions shrinks a rectangle to its ink with
 * contentBox, returns it if it fits the limits, and otherwise asks findGap for a cut and recurses
 * on both sides. Blank flags count from the rectangle's edge, so that edge is added to turn a cut
 * back into bitmap coordinates.
 */
#include "RecognitionKit/RegionSegmentation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace RecognitionKit {

SegmentationLimits SegmentationLimits::forScale(double scale)
{
    const double s = scale > 1 ? scale : 1;
    // Scale 2 gives a column gap of 48, sides of 2000, an area of 1600000 and a margin of 12;
    // rowGap keeps its default.
    SegmentationLimits limits;
    limits.columnGap = int(std::round(24 * s));
    limits.maximumSide = 1000 * s;
    limits.maximumArea = 400000 * s * s;
    limits.margin = 6 * s;
    return limits;
}

std::optional<int> findGap(const std::vector<bool>& blank, int minimumLength, GapRule rule)
{
    const int count = int(blank.size());
    const int middle = count / 2;
    std::optional<int> best;
    int bestWidth = 0;
    int bestDistance = 0;
    int index = 0;
    while (index < count) {
        if (!blank[std::size_t(index)]) {
            ++index;
            continue;
        }
        const int start = index;
        while (index < count && blank[std::size_t(index)])
            ++index;
        const int end = index;
        // With start at least 1 and end below count, both sides of a cut are smaller than the
        // whole, which is what ends the recursion in cutRegions.
        if (start < 1 || end >= count || end - start < minimumLength)
            continue;
        // `end` is one past the run: blank flags 10 to 19 give start 10, end 20 and a cut at 15.
        const int cut = (start + end) / 2;
        if (rule == GapRule::widest) {
            if (!best || end - start > bestWidth) {
                best = cut;
                bestWidth = end - start;
            }
        } else {
            const int distance = std::abs(cut - middle);
            if (!best || distance < bestDistance) {
                best = cut;
                bestDistance = distance;
            }
        }
    }
    return best;
}

std::optional<QRectF> contentBox(const GrayBitmap& bitmap, const QRectF& rect, double margin)
{
    const std::vector<bool> rows = blankRows(bitmap, rect);
    const std::vector<bool> columns = blankColumns(bitmap, rect);
    const auto firstInk = [](const std::vector<bool>& flags) {
        return int(std::find(flags.begin(), flags.end(), false) - flags.begin());
    };
    const auto lastInk = [](const std::vector<bool>& flags) {
        return int(flags.rend() - std::find(flags.rbegin(), flags.rend(), false)) - 1;
    };
    const int fr = firstInk(rows);
    const int fc = firstInk(columns);
    // Without ink the search runs off the end and the index equals the size. Past this point
    // lastInk is sure to find a flag too.
    if (fr >= int(rows.size()) || fc >= int(columns.size()))
        return std::nullopt;
    const int lr = lastInk(rows);
    const int lc = lastInk(columns);

    // The flags compare a pixel with its right (lower) neighbour, so the ink reaches one pixel past the last flag.
    QRectF box(rect.left() + fc, rect.top() + fr, lc - fc + 2, lr - fr + 2);
    box.adjust(-margin, -margin, margin, margin);
    box = box.intersected(rect);
    // A scale of 1.25 makes the margin 7.5, so edges can be fractional; rounding outwards loses no
    // ink.
    const double left = std::floor(box.left());
    const double top = std::floor(box.top());
    return QRectF(left, top, std::ceil(box.right()) - left, std::ceil(box.bottom()) - top);
}

std::vector<QRectF> cutRegions(const GrayBitmap& bitmap, const QRectF& rect, const SegmentationLimits& limits)
{
    const std::optional<QRectF> found = contentBox(bitmap, rect, limits.margin);
    if (!found)
        return {};
    const QRectF box = *found;
    if (box.width() * box.height() <= limits.maximumArea && box.width() <= limits.maximumSide
        && box.height() <= limits.maximumSide)
        return { box };

    const auto joined = [&](const QRectF& first, const QRectF& second) {
        // The first side's regions go in before the second's, which gives the reading order.
        std::vector<QRectF> regions = cutRegions(bitmap, first, limits);
        std::vector<QRectF> more = cutRegions(bitmap, second, limits);
        regions.insert(regions.end(), more.begin(), more.end());
        return regions;
    };

    if (const auto column = findGap(blankColumns(bitmap, box), limits.columnGap, GapRule::widest)) {
        const double x = box.left() + *column;
        return joined(QRectF(box.left(), box.top(), x - box.left(), box.height()),
            QRectF(x, box.top(), box.right() - x, box.height()));
    }
    // At scale 1 a box 1200 wide and 400 high without a column gap stays whole: only heights above
    // 500 are cut into rows.
    if (box.height() > limits.maximumSide / 2) {
        if (const auto row = findGap(blankRows(bitmap, box), limits.rowGap, GapRule::central)) {
            const double y = box.top() + *row;
            return joined(QRectF(box.left(), box.top(), box.width(), y - box.top()),
                QRectF(box.left(), y, box.width(), box.bottom() - y));
        }
    }
    return { box };
}

std::vector<QRectF> textRegions(const GrayBitmap& bitmap, double scale)
{
    return cutRegions(bitmap, QRectF(0, 0, bitmap.width, bitmap.height), SegmentationLimits::forScale(scale));
}

} // namespace RecognitionKit
