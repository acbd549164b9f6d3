// The part of the session that watches what does not follow the scroll: per pixel column (for cropping) and per
// cell of frame row and bin (for steering the estimate, repairing and refreshing).
#include "ScrollingKit/ScrollingSession.h"

#include "ScrollingKit/Blocks.h"

#include <algorithm>
#include <cstring>

using ScrollingKit::inBlocksOf16;

namespace {

/// A column test counts a luma difference of 13 or more.
constexpr int columnThreshold = 12;
/// The cell test counts a luma difference of 9 or more.
constexpr int cellThreshold = 9;
/// A notFollowingMask flag reaches this many rows above and below a persistent cell.
constexpr int maskReach = 16;
constexpr int samplesPerBin = 8;

bool isPersistent(uint8_t history)
{
    return (history & 1) + ((history >> 1) & 1) + ((history >> 2) & 1) + ((history >> 3) & 1) >= 3;
}

const uchar* pixels(const PixelFrame& frame)
{
    return reinterpret_cast<const uchar*>(frame.bytes().constData());
}

} // namespace

std::vector<ColumnRange> ScrollingSession::binColumnRanges(int width, int bins) const
{
    return RowSignatures::binColumns(width, bins, m_ignoredTrailingColumns);
}

const uint8_t* ScrollingSession::grey(const PixelFrame& frame, const std::vector<uint8_t>& luma)
{
    return frame.bytesPerPixel() == 1 ? pixels(frame) : luma.data();
}

namespace {

/// Adds 1 to hits[x] where the two rows' grey levels differ by 13 or more. Kept out of line: inlined, the compiler
/// loses sight of the arrays not overlapping and gives up its vectors.
__attribute__((noinline)) void countDifferences(
    const uint8_t* __restrict a, const uint8_t* __restrict b, size_t width, uint16_t* __restrict hits)
{
    inBlocksOf16(width, [&](size_t x) {
        const int difference = int(a[x]) - int(b[x]);
        hits[x] = uint16_t(hits[x] + (difference > columnThreshold || difference < -columnThreshold ? 1 : 0));
    });
}

/// differs[k] = 1 where the two rows of sampled levels differ by 9 or more (out of line, as countDifferences).
__attribute__((noinline)) void markDifferences(
    const uint8_t* __restrict a, const uint8_t* __restrict b, size_t count, uint8_t* __restrict differs)
{
    // In bytes throughout, so that vectors hold 16 levels.
    inBlocksOf16(count, [&](size_t k) {
        const uint8_t difference = uint8_t(std::max(a[k], b[k]) - std::min(a[k], b[k]));
        differs[k] = difference >= cellThreshold ? 1 : 0;
    });
}

} // namespace

void ScrollingSession::checkColumns(
    const uint8_t* reference, const uint8_t* current, int width, int height, int dy, int top, int bottom)
{
    if (m_changedCount.empty()) {
        m_changedCount.assign(size_t(width), 0);
        m_brokeCount.assign(size_t(width), 0);
    }
    const int end = height - bottom;
    if (top >= end - dy)
        return;
    const int minOverlap = m_estimator.minimumOverlap(end - top);
    // A band under twice the minimum overlap gives an empty range here, and so no sample rows.
    const int sampleFrom = top + minOverlap;
    const int sampleTo = end - minOverlap;
    ++m_columnChecks;

    std::vector<uint16_t> changedRows(size_t(width), 0);
    std::vector<uint16_t> brokenRows(size_t(width), 0);
    auto row = [&](const uint8_t* plane, int r) { return plane + size_t(r) * size_t(width); };
    for (int r = top; r < end; r += 4)
        countDifferences(row(current, r), row(reference, r), size_t(width), changedRows.data());
    for (int r = sampleFrom; r < sampleTo; r += 4) {
        if (r + dy >= sampleFrom && r + dy < sampleTo)
            countDifferences(row(current, r), row(reference, r + dy), size_t(width), brokenRows.data());
    }
    for (int x = 0; x < width; ++x) {
        m_changedCount[size_t(x)] += changedRows[size_t(x)] >= 2 ? 1 : 0;
        m_brokeCount[size_t(x)] += brokenRows[size_t(x)] > 2 ? 1 : 0;
    }
}

void ScrollingSession::trackFollowing(
    const uint8_t* reference, const uint8_t* current, int width, int height, int bins, int dy, int top, int bottom)
{
    if (m_notFollowing.size() != size_t(height) * size_t(bins))
        m_notFollowing.assign(size_t(height) * size_t(bins), 0);
    const int end = height - bottom;
    const int band = end - top;

    std::vector<int> columns;
    columns.reserve(size_t(bins) * samplesPerBin);
    for (const ColumnRange& range : binColumnRanges(width, bins)) {
        for (int k = 1; k < 16; k += 2)
            columns.push_back(range.lower + (range.upper - range.lower) * k / 16);
    }
    const size_t perRow = columns.size();
    // The levels at the sample columns, band rows only; the reference's were taken when it was the new frame.
    auto sample = [&](const uint8_t* plane, SampledLevels& out) {
        out.columns = columns;
        out.levels.resize(size_t(height) * perRow);
        for (int row = top; row < end; ++row) {
            const uint8_t* line = plane + size_t(row) * size_t(width);
            uint8_t* levels = out.levels.data() + size_t(row) * perRow;
            for (size_t k = 0; k < perRow; ++k)
                levels[k] = line[columns[k]];
        }
    };
    if (!m_referenceSamplesValid || m_referenceSamples.columns != columns
        || m_referenceSamples.levels.size() != size_t(height) * perRow)
        sample(reference, m_referenceSamples);
    sample(current, m_currentSamples);

    std::vector<uint8_t> differs(perRow);
    for (int i = top; i < end; ++i) {
        const int u = i + dy;
        uint8_t* cells = m_notFollowing.data() + size_t(i) * size_t(bins);
        if (u < top || u >= end) {
            for (int b = 0; b < bins; ++b)
                cells[b] = uint8_t((cells[b] & 7) << 1);
            continue;
        }
        markDifferences(m_currentSamples.levels.data() + size_t(i) * perRow,
            m_referenceSamples.levels.data() + size_t(u) * perRow, perRow, differs.data());
        for (int b = 0; b < bins; ++b) {
            const uint8_t* flags = differs.data() + size_t(b) * samplesPerBin;
            int differing = 0;
            for (int k = 0; k < samplesPerBin; ++k)
                differing += flags[k];
            cells[b] = uint8_t(((cells[b] & 7) << 1) | (differing > 1 ? 1 : 0));
        }
    }

    std::vector<bool> stuck(size_t(bins), false);
    int stuckCount = 0;
    for (int b = 0; b < bins; ++b) {
        int persistentRows = 0;
        for (int i = top; i < end; ++i)
            persistentRows += isPersistent(m_notFollowing[size_t(i) * size_t(bins) + size_t(b)]) ? 1 : 0;
        if (persistentRows * 4 >= std::max(band, 1)) {
            stuck[size_t(b)] = true;
            ++stuckCount;
        }
    }
    // When most bins are stuck the scroll itself is in doubt: then no bin is set aside.
    if (stuckCount > 0 && bins - stuckCount >= bins / 2)
        m_stuckBins = std::move(stuck);
    else
        m_stuckBins.reset();
}

std::vector<bool> ScrollingSession::notFollowingMask(int bins, int height) const
{
    std::vector<bool> mask(size_t(std::max(bins, 0)) * size_t(std::max(height, 0)), false);
    if (bins <= 0 || height <= 0 || m_notFollowing.size() != mask.size())
        return mask;
    // Persistent rows of a bin so far, so that any window of rows is counted at once.
    std::vector<int> persistentBefore(size_t(height) + 1);
    for (int b = 0; b < bins; ++b) {
        for (int row = 0; row < height; ++row)
            persistentBefore[size_t(row) + 1] = persistentBefore[size_t(row)]
                + (isPersistent(m_notFollowing[size_t(row) * size_t(bins) + size_t(b)]) ? 1 : 0);
        for (int row = 0; row < height; ++row) {
            const int from = std::max(row - maskReach, 0);
            const int to = std::min(row + maskReach + 1, height);
            mask[size_t(b) + size_t(bins) * size_t(row)]
                = persistentBefore[size_t(to)] > persistentBefore[size_t(from)];
        }
    }
    return mask;
}

void ScrollingSession::copyBinColumns(const PixelFrame& source, int sourceRow, ColumnRange columns, int contentRow)
{
    const qsizetype rowBytes = source.bytesPerRow();
    const qsizetype offset = qsizetype(columns.lower) * source.bytesPerPixel();
    std::memcpy(m_content.data() + contentRow * rowBytes + offset, pixels(source) + sourceRow * rowBytes + offset,
        size_t(qsizetype(columns.upper - columns.lower) * source.bytesPerPixel()));
}

void ScrollingSession::repair(
    const PixelFrame& reference, int bins, int dy, int firstRow, int rowCount, int top, int bottom)
{
    if (m_notFollowing.empty() || bins < 1)
        return;
    const int height = reference.height();
    const int end = height - bottom;
    const int limit = end - m_estimator.minimumOverlap(end - top) / 2;
    // Most moves repair nothing: the mask is made for the first cell that may need it.
    std::optional<std::vector<bool>> mask;
    const std::vector<ColumnRange> ranges = binColumnRanges(reference.width(), bins);
    const int firstContentRow = m_committed - rowCount;
    for (int k = 0; k < rowCount; ++k) {
        const int i = firstRow + k;
        const int q = i + dy;
        if (q >= limit)
            break;
        for (int b = 0; b < bins; ++b) {
            // A passing change in the new frame where the reference showed the same page row undisturbed.
            const bool newMissed = m_notFollowing[size_t(i) * size_t(bins) + size_t(b)] & 1;
            const bool referenceMissed = m_notFollowing[size_t(q) * size_t(bins) + size_t(b)] & 1;
            if (!newMissed || referenceMissed)
                continue;
            if (!mask)
                mask = notFollowingMask(bins, height);
            if (!(*mask)[size_t(b) + size_t(bins) * size_t(q)])
                copyBinColumns(reference, q, ranges[size_t(b)], firstContentRow + k);
        }
    }
}

void ScrollingSession::refreshVisibleRows()
{
    if (!m_bands || !m_reference)
        return;
    if (m_furthest && m_furthest->pageTop == m_pageTop)
        m_furthest->frame = m_reference->frame;
    const PixelFrame& reference = m_reference->frame;
    const int bins = RowSignatures::lanes * m_reference->signatures.chunks();
    const std::vector<bool> mask = notFollowingMask(bins, reference.height());
    const std::vector<ColumnRange> ranges = binColumnRanges(reference.width(), bins);
    const int top = m_bands->top;
    const int end = reference.height() - m_bands->bottom;
    for (int i = std::max(m_refreshed, m_pageTop); i < m_committed; ++i) {
        const int m = i - m_pageTop + top;
        if (m >= end)
            break;
        for (int b = 0; b < bins; ++b) {
            if (!mask[size_t(b) + size_t(bins) * size_t(m)])
                copyBinColumns(reference, m, ranges[size_t(b)], i);
        }
    }
    m_refreshed = std::max(m_refreshed, m_committed);
}

ColumnRange ScrollingSession::columns() const
{
    if (!m_first)
        return { 0, 0 };
    const int width = m_first->width();
    if (m_columnChecks <= 0 || m_changedCount.size() != size_t(width))
        return { 0, width };
    auto changed = [&](int x) { return m_changedCount[size_t(x)] * 4 >= m_columnChecks; };
    auto broke = [&](int x) { return m_brokeCount[size_t(x)] * 4 >= m_columnChecks; };
    auto fixed = [&](int x) { return !changed(x) && broke(x); };

    // The run of columns that are not fixed with the most columns that changed: the page.
    std::optional<ColumnRange> best;
    int bestChanged = 0;
    for (int x = 0; x < width;) {
        if (fixed(x)) {
            ++x;
            continue;
        }
        const int start = x;
        int changedColumns = 0;
        for (; x < width && !fixed(x); ++x)
            changedColumns += changed(x) ? 1 : 0;
        if (changedColumns > bestChanged) {
            best = ColumnRange { start, x };
            bestChanged = changedColumns;
        }
    }
    if (!best)
        return { 0, width };

    // A scroll bar at the page's right edge changes and does not follow: trim it when it is narrow.
    const int margin = std::max(m_ignoredTrailingColumns, 8);
    int last = best->upper - 1;
    while (!changed(last))
        --last;
    const int l = last + 1;
    std::optional<int> c;
    for (int x = l - 1; x >= std::max(best->lower, l - margin); --x) {
        if (broke(x)) {
            c = x;
            break;
        }
    }
    if (!c)
        return *best;
    int t = *c;
    while (t > best->lower && broke(t - 1))
        --t;
    if (t > best->lower && *c + 1 - t <= margin)
        return { best->lower, t };
    return *best;
}
