/*
 * Measures the vertical shift between two images by registration and turns it into a yes-or-no
 * check for a scrolling session. offset() throws when nothing aligns; the function made by
 * crossCheck() turns that, and frames that yield no image, into a plain disagreement.
 */
#include "ScrollingKit/VisionOffsetEstimator.h"

#include "Platform/Vision/TranslationalRegistration.h"

#include <cmath>

double VisionOffsetEstimator::offset(const QImage& reference, const QImage& target)
{
    const std::optional<double> measured = Vision::verticalTranslation(reference, target);
    if (!measured)
        throw Failure();
    return *measured;
}

ScrollingSession::CrossCheck VisionOffsetEstimator::crossCheck(double tolerance)
{
    return [tolerance](const PixelFrame& reference, const PixelFrame& current, int dy) {
        const std::optional<QImage> a = reference.makeImage();
        const std::optional<QImage> b = current.makeImage();
        if (!a || !b)
            return false;
        try {
            // With tolerance 1 and dy 40, a measured 40.6 agrees and 41.5 does not. A NaN
            // measurement compares false and so disagrees.
            return std::abs(offset(*a, *b) - dy) <= tolerance;
        } catch (...) {
            return false;
        }
    };
}
