/*
 * Reduces a frame to one row of strip averages per pixel row, so that two frames can be compared
 * without going back to their pixels. The constructor takes its strips from binColumns, fills
 * m_values row by row and derives a row's flat flag from the averages just written.
 * changedFraction and flatRows only read these results and rely on the row-major layout the
 * constructor has laid down.
 */
#include "ScrollingKit/RowSignatures.h"

#include "ScrollingKit/GrayFrame.h"
#include "ScrollingKit/Preconditions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

using ScrollingKit::require;

namespace {

// A bin's sum of 29 × blue + 150 × green + 77 × red fits 32 bits for this many columns; wider bins add up in blocks.
constexpr int columnsPerBlock = 65536;

/// The bin's sum of 29 × blue + 150 × green + 77 × red; with `WriteLuma` each pixel's grey level (its term >> 8)
/// goes to `luma` on the way.
template <bool WriteLuma> uint64_t weightedSum(const unsigned char* pixels, int count, uint8_t* luma)
{
    uint64_t total = 0;
    for (int begin = 0; begin < count; begin += columnsPerBlock) {
        const int end = std::min(count, begin + columnsPerBlock);
        // The largest term is 256 × 255 = 65280, and 65536 of them make 4278190080, just below the
        // 32-bit limit of 4294967296. A longer block could wrap around.
        uint32_t sum = 0;
        for (int i = begin; i < end; ++i) {
            const unsigned char* p = pixels + 4 * i;
            const uint32_t weighted = 29u * p[0] + 150u * p[1] + 77u * p[2];
            sum += weighted;
            if constexpr (WriteLuma)
                luma[i] = uint8_t(weighted >> 8);
        }
        total += sum;
    }
    return total;
}

uint64_t graySum(const unsigned char* pixels, int count)
{
    uint64_t total = 0;
    for (int i = 0; i < count; ++i)
        total += pixels[i];
    return total;
}

// The spread must be strictly below 1.0: 100.0 to 100.9 is flat, 100.0 to 101.0 is not. An empty
// row is answered first, since minmax_element would return end iterators, which must not be read.
bool isFlatRow(std::span<const float> row)
{
    if (row.empty())
        return true;
    const auto [low, high] = std::minmax_element(row.begin(), row.end());
    return *high - *low < 1.0f;
}

} // namespace

RowSignatures::RowSignatures(int width, int height, int bytesPerPixel, std::span<const unsigned char> bytes, int chunks,
    int ignoredTrailingColumns, std::span<uint8_t> luma)
    : m_rowCount(std::max(height, 0))
    , m_chunks(std::max(chunks, 1))
{
    // bins() multiplies by lanes as an int, so the chunk count is bounded before bins() is first
    // called.
    require(m_chunks <= std::numeric_limits<int>::max() / lanes, "too many chunks");
    require(bytesPerPixel == 1 || bytesPerPixel == 4, "signatures read 1 or 4 bytes a pixel");
    // A frame without rows keeps empty vectors whatever its width; the width and size rules hold
    // from one row on.
    if (m_rowCount == 0)
        return;
    require(width > 0, "signatures of rows need a width above 0");
    const size_t pixels = size_t(width) * size_t(m_rowCount);
    require(bytes.size() >= pixels * size_t(bytesPerPixel), "too few bytes for the rows");
    // Grey input ignores luma altogether, so the size of luma matters for 4-byte input only.
    const bool writeLuma = !luma.empty() && bytesPerPixel == 4;
    require(!writeLuma || luma.size() == pixels, "the grey levels need one byte a pixel");

    const int binCount = bins();
    const std::vector<ColumnRange> ranges = binColumns(width, binCount, ignoredTrailingColumns);
    // The bins cover the columns up to here, one after the other; the rest only need their grey levels.
    const int covered = ranges.back().upper;
    m_values.resize(size_t(m_rowCount) * size_t(binCount));
    m_isFlat.resize(size_t(m_rowCount));
    const size_t rowStride = size_t(width) * size_t(bytesPerPixel);
    for (int r = 0; r < m_rowCount; ++r) {
        const unsigned char* line = bytes.data() + size_t(r) * rowStride;
        uint8_t* lumaLine = writeLuma ? luma.data() + size_t(r) * size_t(width) : nullptr;
        float* out = m_values.data() + size_t(r) * size_t(binCount);
        for (int b = 0; b < binCount; ++b) {
            const ColumnRange range = ranges[size_t(b)];
            const int count = range.upper - range.lower;
            const unsigned char* start = line + size_t(range.lower) * size_t(bytesPerPixel);
            // The shift applies to the bin's whole sum, not to each pixel.
            if (bytesPerPixel == 1)
                out[b] = float(graySum(start, count)) / float(count);
            else if (writeLuma)
                out[b] = float(weightedSum<true>(start, count, lumaLine + range.lower) >> 8) / float(count);
            else
                out[b] = float(weightedSum<false>(start, count, nullptr) >> 8) / float(count);
        }
        // This call is made for the grey levels it writes; its sum is dropped.
        if (writeLuma && covered < width)
            weightedSum<true>(line + size_t(covered) * 4, width - covered, lumaLine + covered);
        m_isFlat[size_t(r)] = isFlatRow(row(r));
    }
}

RowSignatures RowSignatures::fromGray(const GrayFrame& frame, int chunks)
{
    const auto* pixels = reinterpret_cast<const unsigned char*>(frame.pixels().constData());
    return RowSignatures(frame.width(), frame.height(), 1, { pixels, size_t(frame.pixels().size()) }, chunks, 0);
}

// Width 1920 gives 2.5, rounded to 3 chunks or 48 bins. Width 300 gives about 0.39, rounded to 0
// and lifted to 1.
int RowSignatures::chunks(int width)
{
    return int(std::clamp(std::lround(double(width) / 768.0), 1L, 4L));
}

// Width 100 with 16 bins starts 0..<6, 6..<12, 12..<18. The usable width never falls below the bin
// count: width 20 with 10 ignored columns still uses 16. In a frame 10 wide, bins 9 to 15 all read
// column 9, so no bin is empty and the constructor's division by the column count holds. The
// products are 64-bit because they can exceed an int.
std::vector<ColumnRange> RowSignatures::binColumns(int width, int bins, int ignoredTrailingColumns)
{
    const int64_t ignored = std::max(ignoredTrailingColumns, 0);
    const int64_t usable = std::max<int64_t>(int64_t(width) - ignored, bins);
    std::vector<ColumnRange> ranges(size_t(std::max(bins, 0)));
    for (int u = 0; u < bins; ++u) {
        const int64_t start = std::min<int64_t>(usable * u / bins, width - 1);
        const int64_t end = std::min<int64_t>(std::max(usable * (u + 1) / bins, start + 1), width);
        ranges[size_t(u)] = { int(start), int(end) };
    }
    return ranges;
}

// A difference of exactly the tolerance counts as unchanged. Frames of unlike shape and frames
// without rows give 1.0, which also keeps the division away from 0.
double RowSignatures::changedFraction(const RowSignatures& current, float tolerance) const
{
    if (current.m_rowCount != m_rowCount || current.m_chunks != m_chunks || current.m_values.empty())
        return 1.0;
    size_t changed = 0;
    for (size_t i = 0; i < m_values.size(); ++i) {
        const float difference = current.m_values[i] - m_values[i];
        changed += (difference > tolerance || difference < -tolerance) ? 1 : 0;
    }
    return double(changed) / double(m_values.size());
}

std::vector<bool> RowSignatures::flatRows(const std::vector<SignatureLanes>& weights) const
{
    require(weights.size() == size_t(m_chunks), "one weight vector per chunk");
    std::vector<bool> flat(size_t(m_rowCount), false);
    const int binCount = bins();
    for (int r = 0; r < m_rowCount; ++r) {
        const std::span<const float> values = row(r);
        float low = std::numeric_limits<float>::infinity();
        float high = -std::numeric_limits<float>::infinity();
        for (int b = 0; b < binCount; ++b) {
            if (weights[size_t(b / lanes)][size_t(b % lanes)] != 0.0f) {
                low = std::min(low, values[size_t(b)]);
                high = std::max(high, values[size_t(b)]);
            }
        }
        // With every weight 0, low and high keep their infinities, the difference is minus
        // infinity and the row counts as flat.
        flat[size_t(r)] = !(high - low >= 1.0f);
    }
    return flat;
}
