/*
 * Turns a rectangle of a picture (bytes blue, green, red, alpha) into palette indices, drawing
 * only the pixels the mask flags. A rectangle with few enough colours keeps them exactly.
 * Otherwise the drawn pixels are counted into coarse bins, the bins are cut into boxes that give a
 * first palette, that palette is refined against the same bins, and each drawn pixel is mapped to
 * it with its error spread to its neighbours. When some pixels are not drawn, they share one
 * transparent entry placed after the real colours. Mapping needs its palette installed in the
 * nearest-colour cache beforehand.
 */
#include "GIFKit/GIFPalette.h"

#include "GIFKit/GIFPaletteSearch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace GIFPalette {

namespace {

// Six bits per channel give 2^18 keys. The number itself is one past the last key, so histogram
// uses it as the key of a run that has not begun.
constexpr int histogramBins = 1 << 18;
// A neighbour whose colour differs by more than this in any channel lies across an edge: error stops there.
constexpr int similarColours = 48;
// An error this small in every channel stays where it is: the colour chosen is close enough, and passing the
// remainder on only sprinkles noise over smooth areas, which costs the picture detail and the file bytes. Larger
// errors, where a table too sparse for a gradient would leave bands, are spread as usual.
constexpr float quietError = 6.0f;

// Gives 0xRRGGBB. The top byte stays zero, so 0xFFFFFFFF equals no colour and can mark an empty
// slot here and "no previous pixel" in quantize.
std::uint32_t colourAt(const std::uint8_t* pixel)
{
    return (std::uint32_t(pixel[2]) << 16) | (std::uint32_t(pixel[1]) << 8) | pixel[0];
}

/// The exact colours seen so far with their indices: open addressing over a table four times the limit, so
/// that probes stay short even when the scan stops one colour past it.
class ColourIndex {
public:
    // The capacity must be a power of two for the mask to work: a limit of 255 or 256 gives 1024
    // slots. At most limit + 1 colours go in, so a probe always meets an empty slot and ends.
    explicit ColourIndex(int limit)
    {
        std::size_t capacity = 1;
        while (capacity < std::size_t(limit) * 4)
            capacity <<= 1;
        m_keys.assign(capacity, empty);
        m_values.assign(capacity, 0);
        m_mask = std::uint32_t(capacity - 1);
    }

    /// The colour's index, adding it with `next` when it is new.
    int indexOf(std::uint32_t colour, int next, bool& added)
    {
        // The product wraps at 32 bits; its lowest 8 bits, which depend on the colour's lowest
        // bits alone, are dropped before masking.
        std::uint32_t slot = (colour * 2654435761u >> 8) & m_mask;
        while (m_keys[slot] != empty) {
            if (m_keys[slot] == colour) {
                added = false;
                return m_values[slot];
            }
            slot = (slot + 1) & m_mask;
        }
        m_keys[slot] = colour;
        // Sixteen bits, because the one colour past a limit of 256 is stored with index 256 before
        // the scan stops.
        m_values[slot] = std::uint16_t(next);
        added = true;
        return next;
    }

private:
    static constexpr std::uint32_t empty = 0xFFFFFFFFu;
    std::vector<std::uint32_t> m_keys;
    std::vector<std::uint16_t> m_values;
    std::uint32_t m_mask = 0;
};

// The mean colour of each bin, worked out once because medianCut needs it in every sort and every
// describe. It divides by the count, so a bin must hold at least one pixel, as those from
// histogram do.
struct Means {
    std::vector<std::array<double, 3>> of;

    explicit Means(std::span<const Bin> bins)
        : of(bins.size())
    {
        for (std::size_t i = 0; i < bins.size(); ++i) {
            const double count = double(bins[i].count);
            of[i] = { double(bins[i].red) / count, double(bins[i].green) / count, double(bins[i].blue) / count };
        }
    }
};

// Finds the channel in which the box spreads most and the box's total squared error, both weighted
// by pixel count. The box must not be empty, since the weight divides.
void describe(Box& box, std::span<const Bin> bins, const Means& means)
{
    double weight = 0;
    std::array<double, 3> sum {};
    std::array<double, 3> squares {};
    for (const int entry : box.entries) {
        const double w = double(bins[std::size_t(entry)].count);
        weight += w;
        for (int c = 0; c < 3; ++c) {
            const double m = means.of[std::size_t(entry)][std::size_t(c)];
            sum[std::size_t(c)] += w * m;
            squares[std::size_t(c)] += w * m * m;
        }
    }
    // Squared deviation from the mean, taken from the running sums: two bins of one pixel each
    // with red 10 and 20 give 500 − 30² / 2 = 50, the same as 5² + 5².
    std::array<double, 3> sse {};
    for (std::size_t c = 0; c < 3; ++c)
        sse[c] = squares[c] - sum[c] * sum[c] / weight;
    // Ties go to red first, then to green over blue.
    if (sse[1] <= sse[0] && sse[2] <= sse[0])
        box.channel = 0;
    else if (sse[2] > sse[1])
        box.channel = 2;
    else
        box.channel = 1;
    // A box of one bin cannot be split. Setting its error to exactly 0, whatever rounding left
    // above, keeps medianCut from choosing it.
    box.error = box.entries.size() >= 2 ? sse[0] + sse[1] + sse[2] : 0.0;
}

Box makeBox(std::vector<int> entries, std::span<const Bin> bins, const Means& means)
{
    Box box;
    box.entries = std::move(entries);
    describe(box, bins, means);
    return box;
}

std::uint8_t roundedMean(std::uint64_t sum, std::uint64_t weight)
{
    // Half the weight is added so that the division rounds to nearest, halves upwards: a sum of 5
    // over 2 pixels gives (5 + 1) / 2 = 3. The weight must not be 0.
    return std::uint8_t((sum + weight / 2) / weight);
}

std::uint8_t roundHalfAway(double value)
{
    return std::uint8_t(std::lround(value));
}

bool similar(const std::uint8_t* a, const std::uint8_t* b)
{
    return std::abs(int(a[0]) - int(b[0])) <= similarColours && std::abs(int(a[1]) - int(b[1])) <= similarColours
        && std::abs(int(a[2]) - int(b[2])) <= similarColours;
}

/// std::lround for a clamped channel value (0…255), without the library call and with a short dependency chain:
/// scaling by 2^16 is exact, and truncating the scaled value before adding the half loses nothing that the
/// final shift keeps, so this is ⌊value + ½⌋ exactly.
std::uint8_t roundChannel(float value)
{
    return std::uint8_t((int(value * 65536.0f) + 32768) >> 16);
}

float clampChannel(float value)
{
    if (value <= 0.0f)
        return 0.0f;
    if (value > 255.0f)
        return 255.0f;
    return value;
}

} // namespace

// Makes the picture's own palette for one rectangle, which must lie inside the picture; mask and
// picture both span the full picture width. The cache receives a new palette only when the colours
// do not fit exactly.
Mapped quantize(std::span<const std::uint8_t> mask, std::span<const std::uint8_t> picture, int pictureWidth, int x,
    int y, int width, int height, GIFNearest& nearest)
{
    const std::size_t stride = std::size_t(pictureWidth);
    std::size_t drawn = 0;
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* flags = mask.data() + std::size_t(y + row) * stride + std::size_t(x);
        for (int column = 0; column < width; ++column)
            drawn += flags[column] != 0;
    }
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    const bool transparentNeeded = drawn < pixels;
    // The transparent entry takes one of the 256 places, so an incomplete rectangle may hold only
    // 255 colours.
    const int limit = transparentNeeded ? 255 : 256;

    ColourIndex index(limit);
    std::vector<GIFColor> colours;
    // Room for one more than the limit: either the colour that ends the exact attempt or the
    // transparent entry.
    colours.reserve(std::size_t(limit) + 1);
    bool exact = true;
    std::uint32_t previous = 0xFFFFFFFFu;
    for (int row = 0; row < height && exact; ++row) {
        const std::size_t start = std::size_t(y + row) * stride + std::size_t(x);
        for (int column = 0; column < width; ++column) {
            if (!mask[start + std::size_t(column)])
                continue;
            const std::uint32_t colour = colourAt(&picture[(start + std::size_t(column)) * 4]);
            // Flat areas repeat the colour of the pixel before, which is already in the table, so
            // the probe is skipped.
            if (colour == previous)
                continue;
            previous = colour;
            bool added = false;
            index.indexOf(colour, int(colours.size()), added);
            if (!added)
                continue;
            colours.push_back({ std::uint8_t(colour >> 16), std::uint8_t(colour >> 8), std::uint8_t(colour) });
            if (int(colours.size()) > limit) {
                exact = false;
                // Leaves the row only; the outer loop then stops because exact is false.
                break;
            }
        }
    }

    if (!exact) {
        const std::vector<Bin> bins = histogram(mask, picture, pictureWidth, x, y, width, height);
        std::vector<GIFColor> palette = refine(medianCut(bins, limit), bins, 2);
        // map takes indices from the cache but measures errors against the palette it is handed,
        // so both must hold the same colours in the same order.
        nearest.setPalette(palette);
        return map(picture, pictureWidth, mask, x, y, width, height, std::move(palette), transparentNeeded, nearest);
    }

    Mapped mapped;
    // The transparent index follows the last colour: 3 for colours 0…2, and at most 255 thanks to
    // the limit. If nothing is drawn, it is 0 and the palette holds that entry alone.
    const std::uint8_t fill = transparentNeeded ? std::uint8_t(colours.size()) : 0;
    mapped.indices.assign(pixels, fill);
    previous = 0xFFFFFFFFu;
    int previousIndex = 0;
    for (int row = 0; row < height; ++row) {
        const std::size_t start = std::size_t(y + row) * stride + std::size_t(x);
        std::uint8_t* out = mapped.indices.data() + std::size_t(row) * std::size_t(width);
        for (int column = 0; column < width; ++column) {
            if (!mask[start + std::size_t(column)])
                continue;
            const std::uint32_t colour = colourAt(&picture[(start + std::size_t(column)) * 4]);
            if (colour != previous) {
                bool added = false;
                // The first pass entered every drawn colour, so this only finds indices and the 0
                // is not stored.
                previousIndex = index.indexOf(colour, 0, added);
                previous = colour;
            }
            out[column] = std::uint8_t(previousIndex);
        }
    }
    mapped.palette = std::move(colours);
    if (transparentNeeded) {
        mapped.palette.push_back({ 0, 0, 0 });
        mapped.transparent = fill;
    }
    return mapped;
}

// Sums the drawn pixels of the rectangle by bin. The sums use the full 8-bit channels, so a bin's
// mean is exact although its key is coarse. The result is in key order and holds no bin without
// pixels, which the divisions in Means and refine depend on.
std::vector<Bin> histogram(std::span<const std::uint8_t> mask, std::span<const std::uint8_t> picture, int pictureWidth,
    int x, int y, int width, int height)
{
    // Each key points at its bin in a compact list (0: none yet), so that only the non-empty bins are summed and
    // walking the keys in order gives the list in key order.
    std::vector<std::uint32_t> slots(histogramBins, 0);
    std::vector<Bin> unordered;
    // Runs of pixels in one bin (flat areas) are summed on the side and added to their bin at once.
    Bin run { histogramBins, 0, 0, 0, 0 };
    const auto addRun = [&]() {
        // The starting run has a key outside slots and no pixels; returning here keeps that key
        // from being used as an index, even when the mask draws nothing.
        if (run.count == 0)
            return;
        std::uint32_t& slot = slots[run.key];
        if (slot == 0) {
            unordered.push_back({ run.key, 0, 0, 0, 0 });
            // The position is stored plus one, since 0 means that the key has no bin yet.
            slot = std::uint32_t(unordered.size());
        }
        // Taken after the push_back above, which may move the list.
        Bin& bin = unordered[slot - 1];
        bin.count += run.count;
        bin.red += run.red;
        bin.green += run.green;
        bin.blue += run.blue;
    };
    const std::size_t stride = std::size_t(pictureWidth);
    for (int row = 0; row < height; ++row) {
        const std::size_t start = std::size_t(y + row) * stride + std::size_t(x);
        const std::uint8_t* flags = mask.data() + start;
        const std::uint8_t* pixels = picture.data() + start * 4;
        for (int column = 0; column < width; ++column) {
            if (!flags[column])
                continue;
            const std::uint8_t* pixel = pixels + std::size_t(column) * 4;
            // Red 255, green 128, blue 3 become 63, 32 and 0, so the key is 63 × 4096 + 32 × 64 +
            // 0 = 260096.
            const std::uint32_t key = (std::uint32_t(pixel[2] >> 2) << 12) | (std::uint32_t(pixel[1] >> 2) << 6)
                | std::uint32_t(pixel[0] >> 2);
            if (key != run.key) {
                addRun();
                run = { key, 0, 0, 0, 0 };
            }
            ++run.count;
            run.red += pixel[2];
            run.green += pixel[1];
            run.blue += pixel[0];
        }
    }
    // The last run is still on the side when the loops end; without this call its pixels would be
    // lost.
    addRun();
    std::vector<Bin> bins;
    bins.reserve(unordered.size());
    for (std::uint32_t key = 0; key < histogramBins && bins.size() < unordered.size(); ++key) {
        if (slots[key] != 0)
            bins.push_back(unordered[slots[key] - 1]);
    }
    return bins;
}

// Starts with one box of all bins and keeps splitting the box with the largest error at its
// weighted median, along the channel where it spreads most. No bins give an empty palette;
// otherwise there is at least one colour, even for a limit below 1.
std::vector<GIFColor> medianCut(std::span<const Bin> bins, int limit)
{
    if (bins.empty())
        return {};
    const Means means(bins);
    std::vector<int> all(bins.size());
    for (std::size_t i = 0; i < bins.size(); ++i)
        all[i] = int(i);
    std::vector<Box> boxes;
    boxes.reserve(std::size_t(std::max(limit, 1)));
    boxes.push_back(makeBox(std::move(all), bins, means));

    while (int(boxes.size()) < limit) {
        std::size_t chosen = 0;
        for (std::size_t i = 1; i < boxes.size(); ++i) {
            if (boxes[i].error > boxes[chosen].error)
                chosen = i;
        }
        // No box has any spread left, so the palette stays shorter than the limit.
        if (!(boxes[chosen].error > 0))
            break;
        std::vector<int> entries = std::move(boxes[chosen].entries);
        const std::size_t channel = std::size_t(boxes[chosen].channel);
        // A stable sort keeps bins of equal mean in their earlier order, so the split does not
        // depend on how the library sorts ties.
        std::stable_sort(entries.begin(), entries.end(),
            [&](int a, int b) { return means.of[std::size_t(a)][channel] < means.of[std::size_t(b)][channel]; });
        std::uint64_t total = 0;
        for (const int entry : entries)
            total += bins[std::size_t(entry)].count;
        const std::uint64_t half = total / 2;
        const std::size_t n = entries.size();
        std::size_t reached = n;
        std::uint64_t running = 0;
        for (std::size_t i = 0; i < n; ++i) {
            running += bins[std::size_t(entries[i])].count;
            if (running >= half) {
                reached = i + 1;
                break;
            }
        }
        // Both parts must get a bin. Counts 1, 1, 6 have half 4, which is reached only at the
        // third bin, so the split is pulled back from 3 to 2. There are at least two entries here,
        // because describe gives smaller boxes no error.
        const std::size_t split = std::max<std::size_t>(1, std::min(reached, n - 1));
        std::vector<int> upper(entries.begin() + std::ptrdiff_t(split), entries.end());
        entries.resize(split);
        boxes[chosen] = makeBox(std::move(entries), bins, means);
        boxes.push_back(makeBox(std::move(upper), bins, means));
    }

    std::vector<GIFColor> palette;
    palette.reserve(boxes.size());
    for (const Box& box : boxes) {
        std::uint64_t weight = 0, red = 0, green = 0, blue = 0;
        for (const int entry : box.entries) {
            const Bin& bin = bins[std::size_t(entry)];
            weight += bin.count;
            red += bin.red;
            green += bin.green;
            blue += bin.blue;
        }
        // Averaged from the pixel sums rather than from the bins' means, so rounding happens once.
        palette.push_back({ roundedMean(red, weight), roundedMean(green, weight), roundedMean(blue, weight) });
    }
    return palette;
}

// Each round gives every bin to its nearest palette colour, then moves each colour to the mean of
// the pixels it received (k-means). The number and order of the colours do not change.
std::vector<GIFColor> refine(std::vector<GIFColor> palette, std::span<const Bin> bins, int iterations)
{
    GIFPaletteSearch search;
    struct Sums {
        std::uint64_t weight = 0, red = 0, green = 0, blue = 0;
    };
    std::vector<Sums> sums;
    for (int iteration = 0; iteration < iterations; ++iteration) {
        // The colours moved in the round before, so the search has to be set up again.
        search.setPalette(palette);
        sums.assign(palette.size(), Sums {});
        for (const Bin& bin : bins) {
            const double count = double(bin.count);
            const int nearest = search.nearest(roundHalfAway(double(bin.red) / count),
                roundHalfAway(double(bin.green) / count), roundHalfAway(double(bin.blue) / count));
            Sums& entry = sums[std::size_t(nearest)];
            entry.weight += bin.count;
            entry.red += bin.red;
            entry.green += bin.green;
            entry.blue += bin.blue;
        }
        for (std::size_t i = 0; i < palette.size(); ++i) {
            const Sums& entry = sums[i];
            // A colour that no bin chose keeps its value; its mean would divide by zero.
            if (entry.weight > 0) {
                palette[i] = { roundedMean(entry.red, entry.weight), roundedMean(entry.green, entry.weight),
                    roundedMean(entry.blue, entry.weight) };
            }
        }
    }
    return palette;
}

// Maps the drawn pixels by Floyd–Steinberg error diffusion, limited to similar neighbours. The
// caller must have installed this same palette in the cache, and it may hold at most 255 colours
// when a transparent entry is needed.
Mapped map(std::span<const std::uint8_t> picture, int pictureWidth, std::span<const std::uint8_t> mask, int x, int y,
    int width, int height, std::vector<GIFColor> palette, bool transparentNeeded, GIFNearest& nearest)
{
    Mapped mapped;
    const std::uint8_t fill = transparentNeeded ? std::uint8_t(palette.size()) : 0;
    mapped.indices.assign(std::size_t(width) * std::size_t(height), fill);
    // Column c keeps its error at (c + 1) × 3, with a spare cell at each end: a width of 4 takes
    // 18 floats, with column 0 at 3 and column 3 at 12.
    const std::size_t rowFloats = (std::size_t(width) + 2) * 3;
    std::vector<float> currentRow(rowFloats, 0.0f);
    std::vector<float> nextRow(rowFloats, 0.0f);
    // The palette as floats, so that the error needs no conversion on the way from one pixel to the next.
    std::vector<std::array<float, 3>> levels(palette.size());
    for (std::size_t i = 0; i < palette.size(); ++i)
        levels[i] = { float(palette[i].r), float(palette[i].g), float(palette[i].b) };
    const std::size_t stride = std::size_t(pictureWidth);
    const auto add = [](float* row, int column, const float* e, float share) {
        float* cell = row + std::size_t(column + 1) * 3;
        cell[0] += e[0] * share;
        cell[1] += e[1] * share;
        cell[2] += e[2] * share;
    };

    for (int row = 0; row < height; ++row) {
        // Rows alternate in direction, so that the error is not pushed the same way in each row
        // and does not draw slanted streaks.
        const bool forward = row % 2 == 0;
        const int step = forward ? 1 : -1;
        const bool hasNext = row + 1 < height;
        const std::size_t start = std::size_t(y + row) * stride + std::size_t(x);
        const std::uint8_t* flags = mask.data() + start;
        const std::uint8_t* pixels = picture.data() + start * 4;
        // The row below, read only when it lies inside the rectangle.
        const std::uint8_t* flagsBelow = flags + stride;
        const std::uint8_t* pixelsBelow = pixels + stride * 4;
        float* current = currentRow.data();
        float* next = nextRow.data();
        std::uint8_t* out = mapped.indices.data() + std::size_t(row) * std::size_t(width);
        for (int n = 0; n < width; ++n) {
            const int column = forward ? n : width - 1 - n;
            // The error carried along rarely moves a colour out of its cache entry's neighbourhood: fetching the
            // entry of a pixel a few steps ahead by its own colour hides most of the wait for the cache table.
            const int soon = column + 4 * step;
            // A negative column becomes a huge unsigned number, so one comparison checks both ends
            // of the row. The tests below do the same.
            if (unsigned(soon) < unsigned(width))
                nearest.prefetch(pixels + std::size_t(soon) * 4);
            if (!flags[column])
                continue;
            const std::uint8_t* pixel = pixels + std::size_t(column) * 4;
            const float* error = current + std::size_t(column + 1) * 3;
            // Clamping gives roundChannel the range it needs. The error is then measured from the
            // clamped value, so overshoot is dropped: 250 plus a carried 10 counts as 255, not
            // 260.
            const float red = clampChannel(error[0] + float(pixel[2]));
            const float green = clampChannel(error[1] + float(pixel[1]));
            const float blue = clampChannel(error[2] + float(pixel[0]));
            const int k = nearest.lookup(roundChannel(red), roundChannel(green), roundChannel(blue));
            out[column] = std::uint8_t(k);
            const std::array<float, 3>& chosen = levels[std::size_t(k)];
            const float e[3] = { red - chosen[0], green - chosen[1], blue - chosen[2] };
            // Nothing worth passing on (see quietError); skipping the additions also lets the next pixels' lookups
            // start without waiting for this one.
            if (std::abs(e[0]) < quietError && std::abs(e[1]) < quietError && std::abs(e[2]) < quietError)
                continue;

            // Only to drawn neighbours inside the rectangle whose own colour is close to this pixel's.
            const int ahead = column + step;
            const int behind = column - step;
            const bool aheadInside = unsigned(ahead) < unsigned(width);
            // An error of 32 passes on 14 ahead, then 6, 10 and 2 to the row below. The share of a
            // neighbour that is refused is dropped, not given to the others. Similarity is judged
            // on the picture's own colours, without carried error.
            if (aheadInside && flags[ahead] && similar(pixel, pixels + std::size_t(ahead) * 4))
                add(current, ahead, e, 7.0f / 16.0f);
            // On the last row the pointers below lie outside the rectangle and must not be read.
            if (!hasNext)
                continue;
            if (unsigned(behind) < unsigned(width) && flagsBelow[behind]
                && similar(pixel, pixelsBelow + std::size_t(behind) * 4))
                add(next, behind, e, 3.0f / 16.0f);
            if (flagsBelow[column] && similar(pixel, pixelsBelow + std::size_t(column) * 4))
                add(next, column, e, 5.0f / 16.0f);
            if (aheadInside && flagsBelow[ahead] && similar(pixel, pixelsBelow + std::size_t(ahead) * 4))
                add(next, ahead, e, 1.0f / 16.0f);
        }
        // Clear first, then swap: the errors gathered for the row below become current and the
        // used buffer returns empty. The other order would wipe the errors just passed on.
        std::fill(currentRow.begin(), currentRow.end(), 0.0f);
        std::swap(currentRow, nextRow);
    }

    mapped.palette = std::move(palette);
    if (transparentNeeded) {
        // Added only after mapping, at the index already used as fill; the cache does not know
        // this entry, so no drawn pixel was matched to its black.
        mapped.palette.push_back({ 0, 0, 0 });
        mapped.transparent = fill;
    }
    return mapped;
}

} // namespace GIFPalette
