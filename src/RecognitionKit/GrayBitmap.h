#pragma once

#include <QImage>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

/// One gray level per pixel (0 black to 255 white), row by row from the top; pixel (x, y) is at y × width + x.
/// Segmentation reads only this, never the image.
struct GrayBitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    /// The image drawn over white and turned gray; none when it cannot be drawn (a null or empty image).
    static std::optional<GrayBitmap> fromImage(const QImage& image);

    std::uint8_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

namespace RecognitionKit {

/// Whole columns x0 ..< x1 and rows y0 ..< y1 of a rectangle, clipped to the bitmap.
struct PixelRange {
    int x0 = 0;
    int x1 = 0;
    int y0 = 0;
    int y1 = 0;

    friend bool operator==(const PixelRange&, const PixelRange&) = default;
};

/// A neighbour difference of at least this many gray levels is an edge.
inline constexpr int edgeDifference = 25;
/// A column or row with this many edges holds ink.
inline constexpr int edgesForInk = 2;
/// A sample of this level or darker is dark.
inline constexpr int darkLevel = 99;

PixelRange pixelRange(const GrayBitmap& bitmap, const QRectF& rect);

/// Whether more than half of the samples (every second row and column) are dark.
bool isMostlyDark(const GrayBitmap& bitmap, const QRectF& rect);

/// One flag per column of the rectangle, left to right: true for a column without ink.
std::vector<bool> blankColumns(const GrayBitmap& bitmap, const QRectF& rect);
/// One flag per row of the rectangle, top to bottom: true for a row without ink.
std::vector<bool> blankRows(const GrayBitmap& bitmap, const QRectF& rect);

} // namespace RecognitionKit
