/*
 * Finds how far content scrolled between two images by comparing one brightness value per row
 * instead of whole pixels. Each image becomes a profile of row means; the profiles are then
 * correlated at shifts of growing size in both directions, and the best score wins. Because means
 * are used, the two images may differ in width.
 */
#include "Platform/Vision/TranslationalRegistration.h"

#include <cmath>
#include <limits>
#include <vector>

namespace Vision {

namespace {

/// The mean grey level of every row.
std::vector<double> rowProfile(const QImage& image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    std::vector<double> profile(size_t(grey.height()), 0.0);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        double sum = 0;
        for (int x = 0; x < grey.width(); ++x)
            sum += row[x];
        // The caller has ruled out zero width, which would make this a division by zero.
        profile[size_t(y)] = sum / grey.width();
    }
    return profile;
}

/// The correlation of reference[r + shift] with target[r] over the rows both have; none for a flat overlap.
std::optional<double> correlation(const std::vector<double>& reference, const std::vector<double>& target, int shift)
{
    // Limits r so that both r and r + shift are valid rows. With 10 reference and 8 target rows,
    // shift 3 gives rows 0 to 6 and shift -2 gives rows 2 to 7.
    const int first = std::max(0, -shift);
    const int last = std::min(int(target.size()), int(reference.size()) - shift);
    const int count = last - first;
    if (count <= 0)
        return std::nullopt;
    double meanA = 0, meanB = 0;
    for (int r = first; r < last; ++r) {
        meanA += reference[size_t(r + shift)];
        meanB += target[size_t(r)];
    }
    meanA /= count;
    meanB /= count;
    double cross = 0, varA = 0, varB = 0;
    for (int r = first; r < last; ++r) {
        const double a = reference[size_t(r + shift)] - meanA;
        const double b = target[size_t(r)] - meanB;
        cross += a * b;
        varA += a * a;
        varB += b * b;
    }
    // A flat stretch has no variance: the division below would be by zero or magnify rounding
    // noise.
    if (varA < 1e-9 || varB < 1e-9)
        return std::nullopt;
    return cross / std::sqrt(varA * varB);
}

} // namespace

std::optional<double> verticalTranslation(const QImage& reference, const QImage& target)
{
    if (reference.isNull() || target.isNull() || reference.width() < 1 || target.width() < 1)
        return std::nullopt;
    const std::vector<double> a = rowProfile(reference);
    const std::vector<double> b = rowProfile(target);
    const int shorter = int(std::min(a.size(), b.size()));
    // A 400-row image needs 100 shared rows; a 20-row one needs 8, as a quarter would be only 5.
    const int overlap = std::max(8, shorter / 4);
    if (shorter < overlap)
        return std::nullopt;
    std::optional<int> best;
    double bestScore = -std::numeric_limits<double>::infinity();
    // Small shifts win ties: the same score at a larger shift rests on fewer rows.
    for (int magnitude = 0; magnitude <= int(a.size()) - overlap || magnitude <= int(b.size()) - overlap; ++magnitude) {
        for (const int shift : { magnitude, -magnitude }) {
            if (shift == -magnitude && magnitude == 0)
                continue;
            // The same row range as in correlation(); the two must change together.
            const int first = std::max(0, -shift);
            const int last = std::min(int(b.size()), int(a.size()) - shift);
            if (last - first < overlap)
                continue;
            const std::optional<double> score = correlation(a, b, shift);
            if (score && *score > bestScore + 1e-9) {
                bestScore = *score;
                best = shift;
            }
        }
    }
    if (!best)
        return std::nullopt;
    return double(*best);
}

} // namespace Vision
