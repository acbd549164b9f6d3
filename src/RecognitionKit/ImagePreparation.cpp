#include "RecognitionKit/ImagePreparation.h"

#include "Platform/ImageIO/ImageWriter.h"

#include <QColorSpace>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace RecognitionKit {

namespace {

QColorSpace rgbSpaceOf(const QImage& image)
{
    const QColorSpace space = image.colorSpace();
    return space.isValid() ? space : QColorSpace(QColorSpace::SRgb);
}

// A level this much darker than the ground is a mark; anything closer is ground, anti-aliasing's faint fringe included.
constexpr int underscoreMarkDifference = 24;
// A run of marks this long or longer is a rule or an underline, not underscores (six of them at 13 px).
constexpr int underscoreLongestRun = 64;
// An underscore sits this many rows below the ink of its line at most (two blank rows, at 11 to 13 px).
constexpr int underscoreRowsBelowInk = 4;

/// The gray level that most pixels have: the ground the text is drawn on.
int mostCommonLevel(const std::vector<std::uint8_t>& levels)
{
    std::array<int, 256> counts {};
    for (std::uint8_t level : levels)
        ++counts[level];
    return int(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

} // namespace

QImage withFaintUnderscoresDarkened(const QImage& image)
{
    if (image.isNull() || image.width() < 3 || image.height() < 3)
        return image;
    const QImage source = image.convertToFormat(QImage::Format_RGB32);
    if (source.isNull())
        return image;
    const int width = source.width();
    const int height = source.height();
    std::vector<std::uint8_t> levels(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < width; ++x)
            levels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = std::uint8_t(qGray(line[x]));
    }
    const auto level = [&](int x, int y) { return int(levels[std::size_t(y) * std::size_t(width) + std::size_t(x)]); };
    const int ground = mostCommonLevel(levels);
    const int ink = *std::min_element(levels.begin(), levels.end());
    const int contrast = ground - ink;
    // Light text on a dark ground, or no text at all: nothing to do.
    if (contrast < 4 * underscoreMarkDifference)
        return image;
    const auto isMark = [&](int x, int y) { return ground - level(x, y) >= underscoreMarkDifference; };
    const auto rowIsClear = [&](int y, int x0, int x1) {
        if (y < 0 || y >= height)
            return true;
        for (int x = x0; x < x1; ++x)
            if (isMark(x, y))
                return false;
        return true;
    };
    const auto hasInkAbove = [&](int y, int x0, int x1) {
        for (int row = std::max(0, y - underscoreRowsBelowInk - 1); row < y - 1; ++row)
            for (int x = std::max(0, x0 - 3); x < std::min(width, x1 + 3); ++x)
                if (2 * (ground - level(x, row)) >= contrast)
                    return true;
        return false;
    };

    QImage result;
    const QRgb groundColour = [&] {
        for (int i = 0; i < int(levels.size()); ++i)
            if (levels[std::size_t(i)] == ground)
                return reinterpret_cast<const QRgb*>(source.constScanLine(i / width))[i % width];
        return qRgb(255, 255, 255);
    }();
    for (int y = 0; y < height; ++y) {
        for (int x0 = 0; x0 < width;) {
            if (!isMark(x0, y)) {
                ++x0;
                continue;
            }
            int x1 = x0;
            int darkest = ground;
            while (x1 < width && isMark(x1, y)) {
                darkest = std::min(darkest, level(x1, y));
                ++x1;
            }
            const int length = x1 - x0;
            const bool faint = 4 * (ground - darkest) < 3 * contrast;
            if (length >= 3 && length < underscoreLongestRun && faint && rowIsClear(y - 1, x0, x1)
                && rowIsClear(y + 1, x0, x1) && hasInkAbove(y, x0, x1)) {
                if (result.isNull())
                    result = source.copy();
                // Stretched away from the ground so that the run's darkest pixel reaches the text's darkest; its
                // softer ends stay softer.
                const double gain = double(contrast) / double(ground - darkest);
                QRgb* line = reinterpret_cast<QRgb*>(result.scanLine(y));
                const auto stretched = [&](int channel, int groundChannel) {
                    return std::clamp(int(std::lround(groundChannel + (channel - groundChannel) * gain)), 0, 255);
                };
                for (int x = x0; x < x1; ++x)
                    line[x] = qRgb(stretched(qRed(line[x]), qRed(groundColour)),
                        stretched(qGreen(line[x]), qGreen(groundColour)),
                        stretched(qBlue(line[x]), qBlue(groundColour)));
            }
            x0 = x1;
        }
    }
    return result.isNull() ? image : result;
}

QImage flattenedOnWhite(const QImage& image)
{
    if (image.isNull() || !image.hasAlphaChannel())
        return image;
    return ImageIO::flattenedOnWhite(image).value_or(image);
}

std::optional<QImage> upscaled(const QImage& image, double factor)
{
    if (image.isNull())
        return std::nullopt;
    const int width = int(std::trunc(image.width() * factor));
    const int height = int(std::trunc(image.height() * factor));
    if (width < 1 || height < 1)
        return std::nullopt;
    QImage large = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (large.isNull())
        return std::nullopt;
    if (large.hasAlphaChannel())
        large = flattenedOnWhite(large);
    large = large.convertToFormat(QImage::Format_RGB32);
    if (large.isNull())
        return std::nullopt;
    large.setColorSpace(rgbSpaceOf(image));
    return large;
}

std::optional<QImage> inverted(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    QImage result = image.copy();
    if (result.isNull())
        return std::nullopt;
    result.invertPixels(QImage::InvertRgb);
    return result;
}

} // namespace RecognitionKit
