#pragma once

#include "RecognitionKit/GrayBitmap.h"

#include <QRectF>

#include <optional>
#include <vector>

namespace RecognitionKit {

/// Which gap a cut goes into: the first of the widest, or the first whose middle is nearest the middle of the list.
enum class GapRule { widest, central };

/// The sizes that drive the cut, all in pixels of the image, for one scale.
struct SegmentationLimits {
    double maximumSide = 1000;
    double maximumArea = 400000;
    int columnGap = 24;
    int rowGap = 2;
    double margin = 6;

    /// The limits for an image of `scale` pixels per point; scales below 1 count as 1.
    static SegmentationLimits forScale(double scale);

    friend bool operator==(const SegmentationLimits&, const SegmentationLimits&) = default;
};

/// The offset of the cut (the middle of the chosen gap) from the first flag, or none without a gap. A gap is an
/// interior run of blank flags at least `minimumLength` long: runs touching either end of the list do not count.
std::optional<int> findGap(const std::vector<bool>& blank, int minimumLength, GapRule rule);

/// The ink of the rectangle with `margin` around it, clipped to the rectangle and rounded out to whole pixels;
/// none when the rectangle holds no ink.
std::optional<QRectF> contentBox(const GrayBitmap& bitmap, const QRectF& rect, double margin);

/// The text regions of the rectangle, cut recursively along blank columns and rows (an XY-cut), depth first.
std::vector<QRectF> cutRegions(const GrayBitmap& bitmap, const QRectF& rect, const SegmentationLimits& limits);

/// The text regions of the whole bitmap for an image of `scale` pixels per point, left before right and upper
/// before lower.
std::vector<QRectF> textRegions(const GrayBitmap& bitmap, double scale);

} // namespace RecognitionKit
