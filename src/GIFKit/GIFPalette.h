#pragma once

#include "GIFKit/GIFColor.h"
#include "GIFKit/GIFNearest.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

/// Colour tables for GIF frames: an exact table when the drawn pixels hold few enough colours, otherwise a median
/// cut over a 6-bit histogram, refined by k-means and mapped with serpentine Floyd–Steinberg dithering whose error
/// flows only between pixels of similar colour.
///
/// Pictures are 4 bytes per pixel in the order blue, green, red, alpha, rows top to bottom; alpha is never read.
/// Masks hold one flag per picture pixel (non-zero: drawn).
namespace GIFPalette {

/// What a rectangle becomes: its colour table (1…256 entries; the transparent one last, black), one index per
/// pixel of the rectangle in reading order, and the transparent index when some pixels are not drawn.
struct Mapped {
    std::vector<GIFColor> palette;
    std::vector<std::uint8_t> indices;
    std::optional<std::uint8_t> transparent;
};

/// A non-empty histogram bin, 6 bits per channel, red highest in its key: its pixels and their full colour sums.
struct Bin {
    std::uint32_t key = 0;
    std::uint64_t count = 0;
    std::uint64_t red = 0;
    std::uint64_t green = 0;
    std::uint64_t blue = 0;
};

/// One box of the median cut: positions of its bins in the bin list, its weighted squared error (0 for one bin)
/// and the channel to split it along (0 red, 1 green, 2 blue).
struct Box {
    std::vector<int> entries;
    double error = 0;
    int channel = 0;
};

/// The colour table and indices of the rectangle (x, y, width, height) of a picture `pictureWidth` pixels wide.
Mapped quantize(std::span<const std::uint8_t> mask, std::span<const std::uint8_t> picture, int pictureWidth, int x,
    int y, int width, int height, GIFNearest& nearest);

/// The non-empty bins of the rectangle's drawn pixels, in key order.
std::vector<Bin> histogram(std::span<const std::uint8_t> mask, std::span<const std::uint8_t> picture, int pictureWidth,
    int x, int y, int width, int height);

/// At most `limit` colours for the bins (fewer when every box is down to one colour).
std::vector<GIFColor> medianCut(std::span<const Bin> bins, int limit);

/// Moves each colour to the mean of the bins nearest to it, `iterations` times.
std::vector<GIFColor> refine(std::vector<GIFColor> palette, std::span<const Bin> bins, int iterations);

/// Maps the rectangle's drawn pixels to the palette installed in `nearest` (which must be `palette`) with
/// dithering of the errors of 6 or more in some channel (smaller ones stay put); adds the transparent entry when
/// `transparentNeeded`.
Mapped map(std::span<const std::uint8_t> picture, int pictureWidth, std::span<const std::uint8_t> mask, int x, int y,
    int width, int height, std::vector<GIFColor> palette, bool transparentNeeded, GIFNearest& nearest);

} // namespace GIFPalette
