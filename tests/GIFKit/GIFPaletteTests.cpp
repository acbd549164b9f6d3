#include "GIFKit/GIFNearest.h"
#include "GIFKit/GIFPalette.h"

#include <gtest/gtest.h>

#include <set>

namespace {

/// A picture in the encoder's layout (blue, green, red, alpha) from colours in reading order.
std::vector<std::uint8_t> pictureOf(const std::vector<GIFColor>& colours)
{
    std::vector<std::uint8_t> picture;
    for (const GIFColor& c : colours) {
        picture.insert(picture.end(), { c.b, c.g, c.r, 255 });
    }
    return picture;
}

GIFColor gray(int value)
{
    return { std::uint8_t(value), std::uint8_t(value), std::uint8_t(value) };
}

std::vector<GIFColor> distinctColours(int count)
{
    std::vector<GIFColor> colours;
    for (int i = 0; i < count; ++i)
        colours.push_back({ std::uint8_t(i * 4), std::uint8_t(255 - i), std::uint8_t((i * 8) & 0xFF) });
    return colours;
}

/// Maps a whole picture with `palette` installed, every pixel drawn.
std::vector<std::uint8_t> mapAll(
    const std::vector<GIFColor>& colours, int width, int height, const std::vector<GIFColor>& palette)
{
    GIFNearest nearest;
    nearest.setPalette(palette);
    const std::vector<std::uint8_t> mask(colours.size(), 1);
    return GIFPalette::map(pictureOf(colours), width, mask, 0, 0, width, height, palette, false, nearest).indices;
}

} // namespace

TEST(GIFPalette, QuantizeTables)
{
    const GIFColor teal { 0, 128, 128 };
    struct Case {
        const char* name;
        std::vector<GIFColor> colours; // a 16-pixel-wide picture, quantized whole
        std::vector<std::uint8_t> mask;
        std::size_t paletteSize;
        std::optional<std::uint8_t> transparent;
        std::vector<GIFColor> palette = {}; // checked when given
        std::vector<std::uint8_t> indices = {}; // checked when given
    };
    std::vector<std::uint8_t> oneUndrawn(256, 1);
    oneUndrawn[100] = 0;
    std::vector<GIFColor> runs = { teal, teal, gray(9), teal, gray(9), gray(9), { 1, 2, 3 }, teal };
    runs.resize(16, gray(9));
    const Case cases[] = {
        { "256 colours all drawn", distinctColours(256), std::vector<std::uint8_t>(256, 1), 256, std::nullopt,
            distinctColours(256) },
        { "256 colours, one pixel undrawn", distinctColours(256), oneUndrawn, 256, 255 },
        { "one colour", std::vector<GIFColor>(16, teal), std::vector<std::uint8_t>(16, 1), 1, std::nullopt, { teal },
            std::vector<std::uint8_t>(16, 0) },
        { "one colour, some undrawn", std::vector<GIFColor>(16, teal),
            { 1, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0 }, 2, 1, { teal, gray(0) },
            { 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 } },
        { "first appearance", runs, std::vector<std::uint8_t>(16, 1), 3, std::nullopt, { teal, gray(9), { 1, 2, 3 } },
            { 0, 0, 1, 0, 1, 1, 2, 0, 1, 1, 1, 1, 1, 1, 1, 1 } },
    };
    GIFNearest nearest;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int height = int(c.colours.size()) / 16;
        const GIFPalette::Mapped mapped
            = GIFPalette::quantize(c.mask, pictureOf(c.colours), 16, 0, 0, 16, height, nearest);
        EXPECT_EQ(mapped.palette.size(), c.paletteSize);
        EXPECT_EQ(mapped.transparent, c.transparent);
        if (!c.palette.empty()) {
            EXPECT_EQ(mapped.palette, c.palette);
        }
        if (!c.indices.empty()) {
            EXPECT_EQ(mapped.indices, c.indices);
        }
        if (c.transparent) {
            EXPECT_EQ(mapped.palette.back(), gray(0));
            for (std::size_t i = 0; i < c.mask.size(); ++i)
                EXPECT_EQ(mapped.indices[i] == *c.transparent, c.mask[i] == 0) << "pixel " << i;
        }
    }
}

TEST(GIFPalette, QuantizeReadsOnlyItsRectangle)
{
    // A 4 × 3 picture; the rectangle (1, 1, 2, 2) holds two colours, the rest many others.
    std::vector<GIFColor> colours = distinctColours(12);
    colours[5] = gray(50);
    colours[6] = gray(60);
    colours[9] = gray(60);
    colours[10] = gray(50);
    const std::vector<std::uint8_t> mask(12, 1);
    GIFNearest nearest;
    const GIFPalette::Mapped mapped = GIFPalette::quantize(mask, pictureOf(colours), 4, 1, 1, 2, 2, nearest);
    EXPECT_EQ(mapped.palette, (std::vector<GIFColor> { gray(50), gray(60) }));
    EXPECT_EQ(mapped.indices, (std::vector<std::uint8_t> { 0, 1, 1, 0 }));
}

TEST(GIFPalette, MedianCutGivesOneColourPerBinWhenBinsAreFewerThanTheLimit)
{
    // 300 colours in 200 bins: every other bin also holds a neighbour that differs in the two lowest bits.
    std::vector<GIFColor> colours;
    for (int i = 0; i < 200; ++i) {
        const GIFColor base { std::uint8_t((i % 8) * 32), std::uint8_t((i / 8 % 5) * 48), std::uint8_t((i / 40) * 60) };
        colours.push_back(base);
        if (i % 2 == 0)
            colours.push_back({ std::uint8_t(base.r + 3), base.g, std::uint8_t(base.b + 2) });
    }
    ASSERT_EQ(colours.size(), 300u);
    const std::vector<std::uint8_t> mask(colours.size(), 1);
    const std::vector<GIFPalette::Bin> bins
        = GIFPalette::histogram(mask, pictureOf(colours), int(colours.size()), 0, 0, int(colours.size()), 1);
    ASSERT_EQ(bins.size(), 200u);
    const std::vector<GIFColor> palette = GIFPalette::medianCut(bins, 255);
    ASSERT_EQ(palette.size(), 200u);
    // Each box is one bin, so each colour is its bin's mean, rounded: (base + base + 3) / 2 rounds up.
    const std::set<std::tuple<int, int, int>> got = [&] {
        std::set<std::tuple<int, int, int>> set;
        for (const GIFColor& c : palette)
            set.insert({ c.r, c.g, c.b });
        return set;
    }();
    EXPECT_EQ(got.count({ 2, 0, 1 }), 1u);
    EXPECT_EQ(got.count({ 32, 0, 0 }), 1u);
}

TEST(GIFPalette, MedianCutAndRefineFindTwoClusters)
{
    // Two clusters of grays, the dark one heavier. The cut splits at half the pixels, inside the dark cluster;
    // refinement moves each colour to the bins nearest to it and so separates the clusters.
    std::vector<GIFColor> colours;
    for (int i = 0; i < 30; ++i)
        colours.push_back(gray(20 + i % 3 * 8));
    for (int i = 0; i < 10; ++i)
        colours.push_back(gray(200 + i % 2 * 16));
    const std::vector<std::uint8_t> mask(colours.size(), 1);
    const std::vector<GIFPalette::Bin> bins
        = GIFPalette::histogram(mask, pictureOf(colours), int(colours.size()), 0, 0, int(colours.size()), 1);
    const std::vector<GIFColor> cut = GIFPalette::medianCut(bins, 2);
    EXPECT_EQ(cut, (std::vector<GIFColor> { gray(24), gray(122) }));
    EXPECT_EQ(GIFPalette::refine(cut, bins, 1), (std::vector<GIFColor> { gray(28), gray(208) }));
    EXPECT_EQ(GIFPalette::refine({ gray(0), gray(255), gray(128) }, bins, 2),
        (std::vector<GIFColor> { gray(28), gray(208), gray(128) })); // an entry without bins keeps its colour
}

TEST(GIFPalette, DitheringRules)
{
    const std::vector<GIFColor> blackWhite = { gray(0), gray(255) };
    struct Case {
        const char* name;
        std::vector<GIFColor> colours;
        int width;
        std::vector<GIFColor> palette;
        std::vector<std::uint8_t> expected;
    };
    const Case cases[] = {
        // 60 maps to black and passes 7/16 of its 60 on: 108 + 26.25 maps to white.
        { "error crosses at 48", { gray(60), gray(108) }, 2, blackWhite, { 0, 1 } },
        { "not at 49", { gray(60), gray(109) }, 2, blackWhite, { 0, 0 } },
        // The second row runs right to left: 60 first, its error turns 108 white.
        { "odd rows right to left", { gray(0), gray(0), gray(108), gray(60) }, 2, blackWhite, { 0, 0, 1, 0 } },
        // 230 maps to 210 and passes 8.75 on; 255 + 8.75 is clamped to 255 and passes nothing on, so 231
        // maps to 210. Unclamped, 3.83 would reach it and turn it to 255.
        // Below 6 in every channel an error stays put: 5 maps to black and 25 stays nearer black than 51; at 6,
        // 2.625 reaches 24 and turns it to 51.
        { "small errors stay", { gray(5), gray(25) }, 2, { gray(0), gray(51) }, { 0, 0 } },
        { "from 6 they pass", { gray(6), gray(24) }, 2, { gray(0), gray(51) }, { 0, 1 } },
        { "clamping to 255 before rounding", { gray(230), gray(255), gray(231) }, 3, { gray(0), gray(210), gray(255) },
            { 1, 2, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mapAll(c.colours, c.width, int(c.colours.size()) / c.width, c.palette), c.expected);
    }
}

TEST(GIFPalette, UndrawnPixelsKeepTheFillAndStopTheError)
{
    // 60 passes error on, but its neighbour is not drawn, so the 108 after that gets none.
    const std::vector<GIFColor> colours = { gray(60), gray(60), gray(108) };
    const std::vector<std::uint8_t> mask = { 1, 0, 1 };
    GIFNearest nearest;
    nearest.setPalette({ gray(0), gray(255) });
    const GIFPalette::Mapped mapped
        = GIFPalette::map(pictureOf(colours), 3, mask, 0, 0, 3, 1, { gray(0), gray(255) }, true, nearest);
    EXPECT_EQ(mapped.indices, (std::vector<std::uint8_t> { 0, 2, 0 }));
    EXPECT_EQ(mapped.palette, (std::vector<GIFColor> { gray(0), gray(255), gray(0) }));
    EXPECT_EQ(mapped.transparent, 2);
}

TEST(GIFNearest, CacheRenewedAfter65535Palettes)
{
    const GIFColor red { 255, 0, 0 };
    const GIFColor blue { 0, 0, 255 };
    GIFNearest nearest;
    nearest.setPalette({ red, blue });
    EXPECT_EQ(nearest.lookup(0, 0, 250), 1); // stored with generation 1
    EXPECT_EQ(nearest.lookup(1, 0, 251), 1); // same key, from the cache
    for (int i = 2; i <= 65535; ++i)
        nearest.setPalette({ red, blue });
    EXPECT_EQ(nearest.generation, 65535u);
    nearest.setPalette({ blue, red });
    EXPECT_EQ(nearest.generation, 1u);
    // Generation 1 again: only a renewed table keeps the first palette's answer from counting.
    EXPECT_EQ(nearest.lookup(0, 0, 250), 0);
}
