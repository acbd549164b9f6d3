/*
 * Draws test pages from seeded random numbers and cuts, joins and disturbs them into the frames a
 * capture would see. Page builders paint on a canvas of four bytes a pixel or stack smaller pages;
 * some make every row distinct, others repeat rows on purpose so that a position is ambiguous. A
 * frame is then a slice of a page with fixed parts around it and disturbances painted over it. The
 * comparison at the end tells where two images first differ.
 */
#include "SyntheticPages.h"

#include "ScrollingKit/GrayFrame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

namespace Synthetic {

namespace {

constexpr Colour paper { 235, 240, 245 };

struct Canvas {
    int width;
    int height;
    QByteArray bytes;

    Canvas(int w, int h, Colour fill)
        : width(w)
        , height(h)
        , bytes(qsizetype(w) * h * 4, Qt::Uninitialized)
    {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                set(x, y, fill);
        }
    }
    // Takes over the frame's pixels for painting. QByteArray shares its data until it is written
    // to, so the first at() detaches a copy. The frame must have four bytes a pixel, as at() steps
    // by that.
    explicit Canvas(const PixelFrame& frame)
        : width(frame.width())
        , height(frame.height())
        , bytes(frame.bytes())
    {
    }

    // Does not check bounds: callers clip x and y themselves.
    uchar* at(int x, int y) { return reinterpret_cast<uchar*>(bytes.data()) + (qsizetype(y) * width + x) * 4; }
    void set(int x, int y, Colour c)
    {
        uchar* p = at(x, y);
        p[0] = c.blue;
        p[1] = c.green;
        p[2] = c.red;
        p[3] = 0;
    }
    void grey(int x, int y, int level) { set(x, y, { uint8_t(level), uint8_t(level), uint8_t(level) }); }
    PixelFrame frame() { return PixelFrame(width, height, 4, bytes); }
};

Colour ink(std::mt19937& random)
{
    // Shades run from 20 to 99, so the channels stay between 20 and 129, far darker than the
    // paper's 235 and up.
    const int shade = int(random() % 80) + 20;
    return { uint8_t(shade + 30), uint8_t(shade + 10), uint8_t(shade) };
}

/// One line of glyphs, 11 rows tall, from column `from` to `to`.
void drawLine(Canvas& canvas, int top, int from, int to, std::mt19937& random)
{
    int x = from;
    while (x < to) {
        // Words of 2 to 7 glyphs, each 3 to 6 columns wide with a blank column after it, and 5
        // more columns between words. The raw generator output is used with % because the standard
        // fixes the sequence of mt19937 but not that of its distributions, so a seed draws the
        // same page everywhere.
        const int glyphs = 2 + int(random() % 6);
        for (int g = 0; g < glyphs && x < to; ++g) {
            const int glyphWidth = 3 + int(random() % 4);
            for (int gy = 0; gy < 11 && top + gy < canvas.height; ++gy) {
                for (int gx = 0; gx < glyphWidth && x + gx < to; ++gx) {
                    if (random() % 100 < 45)
                        canvas.set(x + gx, top + gy, ink(random));
                }
            }
            x += glyphWidth + 1;
        }
        x += 5;
    }
}

} // namespace

PixelFrame textPage(int width, int height, uint32_t seed)
{
    Canvas canvas(width, height, paper);
    std::mt19937 random(seed);
    for (int top = 0; top < height; top += 16)
        drawLine(canvas, top, 24, width - 4, random);
    // The gutter: a scrambled row number in 16 one-pixel bits.
    for (int y = 0; y < height; ++y) {
        // The factor is odd, so the low 16 bits differ for any two of 65536 successive rows,
        // including the blank ones between text lines. Row 1 with seed 21 gives 40524. The bits
        // fill columns 2 to 17, left of the text, which starts at 24.
        const uint32_t code = (uint32_t(y) * 40503u + seed) & 0xFFFF;
        for (int bit = 0; bit < 16 && 2 + bit < width; ++bit) {
            if (code & (1u << bit))
                canvas.set(2 + bit, y, { 60, 50, 40 });
        }
    }
    return canvas.frame();
}

PixelFrame inkNoise(int width, int height, uint32_t seed)
{
    Canvas canvas(width, height, paper);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (random() % 100 < 35)
                canvas.set(x, y, ink(random));
        }
    }
    return canvas.frame();
}

PixelFrame repeatingLines(int width, int height)
{
    Canvas tile(width, 24, paper);
    std::mt19937 random(24);
    drawLine(tile, 4, 4, width - 4, random);
    // The count is rounded up and the surplus cut off: 100 rows take 5 tiles, 120 rows, of which
    // the first 100 are kept.
    std::vector<PixelFrame> tiles(size_t((height + 23) / 24), tile.frame());
    return rows(stack(tiles), 0, height);
}

const PixelFrame& chatPage()
{
    // Built once, on first use: 360 rows, then 16 copies of one 60-row block, then 360 more. The
    // copies share their gutter too, so nothing inside the run tells one from another.
    static const PixelFrame page = [] {
        const PixelFrame same = textPage(320, 60, 77);
        std::vector<PixelFrame> blocks { textPage(320, 360, 5) };
        for (int i = 0; i < 16; ++i)
            blocks.push_back(same);
        blocks.push_back(textPage(320, 360, 6));
        return stack(blocks);
    }();
    return page;
}

PixelFrame numberedLines(int width, int count, int lineHeight)
{
    // 3 × 5 digits, a row of three bits each, drawn twice as tall: a few pixels of a wide row tell lines apart.
    static const uint16_t digits[10][5] = { { 7, 5, 5, 5, 7 }, { 2, 6, 2, 2, 7 }, { 7, 1, 7, 4, 7 }, { 7, 1, 3, 1, 7 },
        { 5, 5, 7, 1, 1 }, { 7, 4, 7, 1, 7 }, { 7, 4, 7, 5, 7 }, { 7, 1, 1, 2, 2 }, { 7, 5, 7, 5, 7 },
        { 7, 5, 7, 1, 7 } };
    // The digits are set without clipping, so the width must be at least 55 and lineHeight at
    // least 10.
    Canvas canvas(width, count * lineHeight, paper);
    const Colour text { 40, 40, 40 };
    for (int line = 0; line < count; ++line) {
        const int top = line * lineHeight + (lineHeight - 10) / 2;
        // "Line": the same glyphs on every line.
        std::mt19937 prefix(7);
        drawLine(canvas, top, 4, 36, prefix);
        int number = line + 1;
        for (int d = 3; d >= 0; --d, number /= 10) {
            const int left = 40 + d * 4;
            for (int gy = 0; gy < 10; ++gy) {
                for (int gx = 0; gx < 3; ++gx) {
                    if (digits[number % 10][gy / 2] & (4 >> gx))
                        canvas.set(left + gx, top + gy, text);
                }
            }
        }
        // Seeded anew for each line, like the prefix, so that the digits remain the only
        // difference between lines.
        std::mt19937 rest(11);
        drawLine(canvas, top, 80, std::min(width - 4, 440), rest);
    }
    return canvas.frame();
}

PixelFrame uniqueThenRepeating(int width, int height, int uniqueRows)
{
    return stack({ textPage(width, uniqueRows, 5), repeatingLines(width, height - uniqueRows) });
}

PixelFrame repeatedRowsWithDistinctBlocks(int height)
{
    // 16 bins of 16 columns carry the pattern; the last 16 columns stay plain grey.
    Canvas canvas(272, height, { 60, 60, 60 });
    for (int y = 0; y < height; ++y) {
        // Falls from 12 to 0 and climbs again, so these levels repeat every 24 rows.
        const int wave = std::abs(y % 24 - 12);
        const int inBlock = y % 40 - 20;
        // Rows 20 to 25 of every 40 lift one of bins 12 to 15 by 10. The starting bin moves on
        // with each block: rows 20, 21, 22 lift 12, 13, 14, while rows 60, 61, 62 lift 13, 14, 15.
        // Other rows get -1, which matches no bin.
        const int liftedBin = inBlock >= 0 && inBlock < 6 ? 12 + (inBlock + y / 40) % 4 : -1;
        for (int b = 0; b < 16; ++b) {
            for (int j = 0; j < 16; ++j) {
                // 6 × wave spread over the bin's 16 columns: the bin's mean rises by 0.375 a wave step.
                const int level = 60 + 10 * b + (6 * wave + j) / 16 + (b == liftedBin ? 10 : 0);
                canvas.grey(16 * b + j, y, level);
            }
        }
    }
    return canvas.frame();
}

RowSignatures graySignatures(const std::vector<std::vector<uint8_t>>& values)
{
    QByteArray pixels;
    // Each inner vector is one row and must hold 16 values, the width given to GrayFrame.
    for (const auto& row : values)
        pixels.append(reinterpret_cast<const char*>(row.data()), qsizetype(row.size()));
    return RowSignatures::fromGray(GrayFrame(16, int(values.size()), pixels), 1);
}

PixelFrame rows(const PixelFrame& frame, int from, int to)
{
    // `to` is exclusive, and the bytes are copied, so the result does not depend on `frame`
    // staying alive.
    const std::span<const uchar> bytes = frame.rowBytes(from, to);
    return PixelFrame(frame.width(), to - from, frame.bytesPerPixel(),
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

PixelFrame stack(const std::vector<PixelFrame>& frames)
{
    QByteArray bytes;
    int height = 0;
    for (const PixelFrame& frame : frames) {
        bytes.append(frame.bytes());
        height += frame.height();
    }
    // Width and pixel size come from the first frame, so the list must not be empty and the others
    // must match it.
    return PixelFrame(frames.front().width(), height, frames.front().bytesPerPixel(), bytes);
}

PixelFrame besides(const PixelFrame& left, const PixelFrame& right)
{
    QByteArray bytes;
    // Pixels are stored row by row, so the two sides must alternate for each row. `right` needs at
    // least as many rows as `left`, and both need four bytes a pixel.
    for (int y = 0; y < left.height(); ++y) {
        for (const PixelFrame* part : { &left, &right }) {
            const std::span<const uchar> row = part->rowBytes(y, y + 1);
            bytes.append(reinterpret_cast<const char*>(row.data()), qsizetype(row.size()));
        }
    }
    return PixelFrame(left.width() + right.width(), left.height(), 4, bytes);
}

PixelFrame frameAt(const PixelFrame& page, int pageRow, const Layout& layout, int index)
{
    std::vector<PixelFrame> parts;
    if (layout.header)
        parts.push_back(*layout.header);
    parts.push_back(rows(page, pageRow, pageRow + layout.viewRows));
    if (layout.footer)
        parts.push_back(*layout.footer);
    PixelFrame frame = stack(parts);
    if (layout.sideBar)
        frame = besides(*layout.sideBar, frame);

    Canvas canvas(frame);
    // Seeded by the index: the same index gives the same disturbances again, while successive
    // frames differ even when the page stands still.
    std::mt19937 random(uint32_t(1000 + index));
    if (layout.button) {
        for (int y = layout.button->top(); y <= layout.button->bottom(); ++y) {
            for (int x = layout.button->left(); x <= layout.button->right(); ++x)
                canvas.set(x, y, layout.buttonColour);
        }
    }
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = canvas.width - layout.scrollBarWidth; x < canvas.width; ++x)
            canvas.grey(x, y, int(random() % 256));
    }
    if (layout.flickerColumns) {
        for (int y = 0; y < canvas.height; ++y) {
            // Each pair of columns adds up to 255, say 200 and 55, so single pixels flicker while
            // the pair's mean stays put. The range must span an even number of columns, because x
            // + 1 is written too.
            for (int x = layout.flickerColumns->first; x < layout.flickerColumns->second; x += 2) {
                const int level = int(random() % 256);
                canvas.grey(x, y, level);
                canvas.grey(x + 1, y, 255 - level);
            }
        }
    }
    if (layout.oddFrameLift && index % 2 == 1) {
        for (int y = 0; y < canvas.height; ++y) {
            for (int x = 0; x < 64; ++x) {
                uchar* p = canvas.at(x, y);
                for (int c = 0; c < 3; ++c)
                    p[c] = uchar(std::min(255, p[c] + layout.oddFrameLift));
            }
        }
    }
    if (layout.noise) {
        // A noise of 2 gives a span of 5 and so offsets from -2 to 2. It comes last and therefore
        // also covers the button, scroll bar and flicker.
        const int span = 2 * layout.noise + 1;
        for (int y = 0; y < canvas.height; ++y) {
            for (int x = 0; x < canvas.width; ++x) {
                uchar* p = canvas.at(x, y);
                for (int c = 0; c < 3; ++c)
                    p[c] = uchar(std::clamp(int(p[c]) + int(random() % span) - layout.noise, 0, 255));
            }
        }
    }
    return canvas.frame();
}

std::string difference(
    const PixelFrame& actual, const PixelFrame& expected, int tolerance, std::optional<ColumnRange> skip)
{
    std::ostringstream out;
    // Sizes are compared first, because the loops below index both images with the measures of
    // `actual`. An empty result means that they match.
    if (actual.width() != expected.width() || actual.height() != expected.height()
        || actual.bytesPerPixel() != expected.bytesPerPixel()) {
        out << "size " << actual.width() << "x" << actual.height() << "x" << actual.bytesPerPixel() << ", expected "
            << expected.width() << "x" << expected.height() << "x" << expected.bytesPerPixel();
        return out.str();
    }
    // A fourth byte is not compared.
    const int channels = std::min(actual.bytesPerPixel(), 3);
    for (int y = 0; y < actual.height(); ++y) {
        const std::span<const uchar> a = actual.rowBytes(y, y + 1);
        const std::span<const uchar> e = expected.rowBytes(y, y + 1);
        for (int x = 0; x < actual.width(); ++x) {
            if (skip && x >= skip->lower && x < skip->upper)
                continue;
            for (int c = 0; c < channels; ++c) {
                const size_t i = size_t(x * actual.bytesPerPixel() + c);
                if (std::abs(int(a[i]) - int(e[i])) > tolerance) {
                    out << "first difference at row " << y << ", column " << x << ", channel " << c << ": " << int(a[i])
                        << " instead of " << int(e[i]);
                    return out.str();
                }
            }
        }
    }
    return {};
}

} // namespace Synthetic
