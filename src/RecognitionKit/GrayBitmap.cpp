/*
 * Turns an image into a flat array of gray levels and answers questions about rectangles of it:
 * whether one is mostly dark, and which of its columns or rows hold no ink. Each query first clips
 * its rectangle with pixelRange, which keeps the unchecked pixel reads in bounds. Ink is found by
 * level differences between neighbouring pixels, so it needs no ground colour, while darkness is
 * judged by a fixed level.
 */
#include "RecognitionKit/GrayBitmap.h"

#include "RecognitionKit/ImagePreparation.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

std::optional<GrayBitmap> GrayBitmap::fromImage(const QImage& image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    const QImage gray = RecognitionKit::flattenedOnWhite(image).convertToFormat(QImage::Format_Grayscale8);
    if (gray.isNull())
        return std::nullopt;
    GrayBitmap bitmap;
    bitmap.width = gray.width();
    bitmap.height = gray.height();
    bitmap.pixels.resize(std::size_t(bitmap.width) * std::size_t(bitmap.height));
    // Copied row by row because QImage pads its scan lines to four bytes, while `pixels` has no
    // padding.
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(bitmap.pixels.data() + std::size_t(y) * std::size_t(bitmap.width), gray.constScanLine(y),
            std::size_t(bitmap.width));
    return bitmap;
}

namespace RecognitionKit {

// Edges are truncated, so left 2.7 and right 5.9 give columns 2 to 4. A rectangle wholly outside
// the bitmap gives an empty range, never a reversed one.
PixelRange pixelRange(const GrayBitmap& bitmap, const QRectF& rect)
{
    PixelRange range;
    range.x0 = std::max(0, int(std::trunc(rect.left())));
    range.x1 = std::max(range.x0, std::min(bitmap.width, int(std::trunc(rect.right()))));
    range.y0 = std::max(0, int(std::trunc(rect.top())));
    range.y1 = std::max(range.y0, std::min(bitmap.height, int(std::trunc(rect.bottom()))));
    return range;
}

bool isMostlyDark(const GrayBitmap& bitmap, const QRectF& rect)
{
    const PixelRange r = pixelRange(bitmap, rect);
    if (r.x0 >= r.x1 || r.y0 >= r.y1)
        return false;
    long long dark = 0;
    for (int y = r.y0; y < r.y1; y += 2)
        for (int x = r.x0; x < r.x1; x += 2)
            if (bitmap.at(x, y) <= darkLevel)
                ++dark;
    // Rounded up to match the loops: 5 columns are sampled at offsets 0, 2 and 4, which is (5 + 1)
    // / 2 = 3.
    const long long samples = (long long)((r.y1 - r.y0 + 1) / 2) * (long long)((r.x1 - r.x0 + 1) / 2);
    return 2 * dark > samples;
}

std::vector<bool> blankColumns(const GrayBitmap& bitmap, const QRectF& rect)
{
    const PixelRange r = pixelRange(bitmap, rect);
    std::vector<bool> flags;
    flags.reserve(std::size_t(r.x1 - r.x0));
    for (int x = r.x0; x < r.x1; ++x) {
        // The bitmap's last column has no right neighbour to compare with, so it counts as blank.
        if (x + 1 >= bitmap.width || r.y0 >= r.y1) {
            flags.push_back(true);
            continue;
        }
        int edges = 0;
        for (int y = r.y0; y < r.y1 && edges < edgesForInk; ++y)
            if (std::abs(int(bitmap.at(x, y)) - int(bitmap.at(x + 1, y))) >= edgeDifference)
                ++edges;
        flags.push_back(edges < edgesForInk);
    }
    return flags;
}

std::vector<bool> blankRows(const GrayBitmap& bitmap, const QRectF& rect)
{
    const PixelRange r = pixelRange(bitmap, rect);
    std::vector<bool> flags;
    flags.reserve(std::size_t(r.y1 - r.y0));
    for (int y = r.y0; y < r.y1; ++y) {
        // Also keeps `below` inside the pixels.
        if (y + 1 >= bitmap.height || r.x0 >= r.x1) {
            flags.push_back(true);
            continue;
        }
        int edges = 0;
        const std::uint8_t* row = bitmap.pixels.data() + std::size_t(y) * std::size_t(bitmap.width);
        const std::uint8_t* below = row + bitmap.width;
        for (int x = r.x0; x < r.x1 && edges < edgesForInk; ++x)
            if (std::abs(int(row[x]) - int(below[x])) >= edgeDifference)
                ++edges;
        flags.push_back(edges < edgesForInk);
    }
    return flags;
}

} // namespace RecognitionKit
