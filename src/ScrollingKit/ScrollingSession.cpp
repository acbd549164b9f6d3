#include "ScrollingKit/ScrollingSession.h"

#include "Platform/Memory/ZeroedPages.h"
#include "ScrollingKit/Blocks.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

/// A row's level for the image check is the mean of every fourth pixel: a row placed where it does not belong
/// differs as much there, at a quarter of the reading.
constexpr int levelColumnStep = 4;

/// The mean absolute difference of all bins between a row of each.
float rowDifference(const RowSignatures& reference, int referenceRow, const RowSignatures& current, int currentRow)
{
    const std::span<const float> before = reference.row(referenceRow);
    const std::span<const float> now = current.row(currentRow);
    float sum = 0;
    for (size_t b = 0; b < before.size(); ++b)
        sum += std::fabs(now[b] - before[b]);
    return sum / float(before.size());
}

} // namespace

StaticBands StaticBands::detect(const RowSignatures& reference, const RowSignatures& current, std::optional<int> moved)
{
    const int rows = std::min(reference.rowCount(), current.rowCount());
    auto still = [&](int row) {
        const float inPlace = rowDifference(reference, row, current, row);
        if (inPlace > 0.5f || !moved)
            return inPlace <= 0.5f;
        // Current row r shows what reference row r + dy showed: where the page took the row matches it better.
        const int dy = *moved;
        if (row + dy >= 0 && row + dy < rows && rowDifference(reference, row + dy, current, row) < inPlace)
            return false;
        return !(row - dy >= 0 && row - dy < rows && rowDifference(reference, row, current, row - dy) < inPlace);
    };
    StaticBands bands;
    while (bands.top < rows && still(bands.top))
        ++bands.top;
    while (bands.bottom < rows - bands.top && still(rows - 1 - bands.bottom))
        ++bands.bottom;
    return bands;
}

bool StaticBands::rowsMatch(const RowSignatures& reference, const RowSignatures& current, int row)
{
    return rowDifference(reference, row, current, row) <= 0.5f;
}

ScrollingSession::ScrollingSession(CrossCheck crossCheck, std::optional<int> maximumHeight)
    : m_crossCheck(std::move(crossCheck))
    , m_maximumHeight(maximumHeight)
{
}

ScrollingSession::Outcome ScrollingSession::addGray(int width, int height, QByteArray bytes)
{
    return add(PixelFrame::fromGray(width, height, std::move(bytes)));
}

ScrollingSession::Outcome ScrollingSession::add(const PixelFrame& frame)
{
    // The grey levels of a colour frame come with its signatures, for the column checks of a downward move.
    m_spareLuma.resize(frame.bytesPerPixel() == 4 ? size_t(frame.width()) * size_t(frame.height()) : 0);
    RowSignatures signatures(frame.width(), frame.height(), frame.bytesPerPixel(), frame.rowBytes(0, frame.height()),
        RowSignatures::chunks(frame.width()), m_ignoredTrailingColumns, m_spareLuma);
    // A frame tracked on a downward move hands its samples on; any other makes the reference's stale.
    auto takeAsReference = [&](bool tracked) {
        std::vector<uint8_t> luma;
        luma.swap(m_spareLuma);
        if (m_reference)
            m_spareLuma.swap(m_reference->luma);
        m_reference = Reference { frame, std::move(signatures), std::move(luma) };
        if (tracked)
            std::swap(m_referenceSamples, m_currentSamples);
        m_referenceSamplesValid = tracked;
        m_rejectedSinceReference = 0;
        m_referenceRepeats.reset();
    };
    if (!m_reference) {
        m_first = frame;
        takeAsReference(false);
        m_acceptedFrames = 1;
        m_lastChange = 1.0;
        m_pendingNotches = 0;
        const int end = frame.height();
        m_fingerprints.push_back({ 0, 0, rowLevels(frame, grey(frame, m_reference->luma), 0, end) });
        return Outcome::started();
    }

    m_lastChange = m_reference->signatures.changedFraction(signatures, m_estimator.stillTolerance);
    // Held apart from m_reference, which this frame may replace.
    const PixelFrame previous = m_reference->frame;
    if (frame.width() != previous.width() || frame.height() != previous.height()
        || frame.bytesPerPixel() != previous.bytesPerPixel())
        return Outcome::rejected(OffsetRejection::sizeMismatch);

    StaticBands bands = m_bands ? *m_bands : StaticBands::detect(m_reference->signatures, signatures);
    auto seemsStill = [&] { return !m_bands && bands.top + bands.bottom >= frame.height() * 9 / 10; };
    auto estimation = seemsStill() ? RowMatchOffsetEstimator::Estimation { OffsetRejection::ambiguous, {}, {} }
                                   : estimateOffset(signatures, bands.top, bands.bottom);
    if (!m_bands && !std::holds_alternative<OffsetEstimate>(estimation.result)) {
        // Lines that look alike (a list, a log, numbered lines) match in place nearly as well as where the page
        // took them, and pass for a fixed header and footer. Placed as a whole, the frame says how far the page
        // moved, and only rows that match better in place than moved stand still.
        auto whole = estimateOffset(signatures, 0, 0);
        const OffsetEstimate* moved = std::get_if<OffsetEstimate>(&whole.result);
        if (moved && moved->dy != 0) {
            const StaticBands movedBands = StaticBands::detect(m_reference->signatures, signatures, moved->dy);
            auto again = estimateOffset(signatures, movedBands.top, movedBands.bottom);
            if (std::holds_alternative<OffsetEstimate>(again.result)) {
                bands = movedBands;
                estimation = std::move(again);
            }
        }
    }
    if (seemsStill())
        return Outcome::noMovement();
    placeByMotion(estimation, bands.top, bands.bottom);
    const int band = frame.height() - bands.top - bands.bottom;
    const int minOverlap = m_estimator.minimumOverlap(band);

    const OffsetResult& result = estimation.result;
    const OffsetDiagnosis& diagnosis = estimation.diagnosis;
    const OffsetEstimate* estimate = std::get_if<OffsetEstimate>(&result);
    if (m_bands && m_expectsStill && (!estimate || estimate->dy != 0))
        return Outcome::heldStill(estimate ? estimate->dy : 0);
    if (!estimate) {
        // Skipped, whether anything is stitched or not: the first frame holds the top of the page, and a frame
        // that cannot be placed is far more often a look-alike or a half-drawn page than the start of another.
        m_lastDiagnosis = diagnosis;
        ++m_rejectedSinceReference;
        return Outcome::rejected(std::get<OffsetRejection>(result));
    }

    const int dy = estimate->dy;
    const bool unambiguous = estimation.candidates.size() <= 1;
    if (dy == 0) {
        takeAsReference(false);
        return Outcome::noMovement();
    }
    if (dy < 0) {
        if (m_bands) {
            m_pageTop += dy;
            takeAsReference(false);
            movedBy(dy, unambiguous);
        }
        return Outcome::scrolledBack(dy);
    }

    if (m_maximumHeight && m_pageTop + frame.height() + dy > *m_maximumHeight)
        return Outcome::limitReached();
    if (m_crossCheck && !m_crossCheck(previous, frame, dy))
        return Outcome::rejected(OffsetRejection::crossCheckFailed);
    const int top = bands.top;
    if (!m_bands) {
        m_bands = bands;
        m_furthest = Furthest { previous, 0 };
        if (m_committed < band - minOverlap) {
            appendRows(previous, top + m_committed, top + band - minOverlap);
            m_committed = band - minOverlap;
            updatePreview();
        }
    }
    const int bins = RowSignatures::lanes * m_reference->signatures.chunks();
    const uint8_t* before = grey(m_reference->frame, m_reference->luma);
    const uint8_t* now = grey(frame, m_spareLuma);
    checkColumns(before, now, frame.width(), frame.height(), dy, top, bands.bottom);
    trackFollowing(before, now, frame.width(), frame.height(), bins, dy, top, bands.bottom);

    m_pageTop += dy;
    const int target = m_pageTop + band - minOverlap;
    if (m_committed < target) {
        // The bottom minimum overlap of the band stays for the next frame to overlap.
        const int from = top + m_committed - m_pageTop;
        const int to = top + target - m_pageTop;
        appendRows(frame, from, to);
        m_committed = target;
        repair(previous, bins, dy, from, to - from, top, bands.bottom);
        updatePreview();
        const int end = frame.height() - bands.bottom;
        m_fingerprints.push_back({ m_pageTop, top, rowLevels(frame, now, top, end) });
    }
    takeAsReference(true);
    movedBy(dy, unambiguous);
    if ((!m_furthest && m_pageTop >= 0) || (m_furthest && m_pageTop >= m_furthest->pageTop))
        m_furthest = Furthest { frame, m_pageTop };
    ++m_acceptedFrames;
    return Outcome::appended(dy);
}

void ScrollingSession::noteWheel(int notches)
{
    if (notches == 0)
        return;
    m_notchesSeen = true;
    m_pendingNotches += notches;
}

std::optional<double> ScrollingSession::notchPixels() const
{
    if (m_notchSamples.empty())
        return std::nullopt;
    std::vector<double> sorted = m_notchSamples;
    std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(sorted.size() / 2), sorted.end());
    return sorted[sorted.size() / 2];
}

std::optional<int> ScrollingSession::expectedOffset() const
{
    // Scrolled some other way (a touchpad, keys, a scroll bar), the pace changes too much from one frame to
    // the next to tell one repeat from the next.
    if (!m_notchesSeen)
        return std::nullopt;
    if (m_pendingNotches == 0)
        return 0;
    if (const std::optional<double> notch = notchPixels())
        return int(std::lround(m_pendingNotches * *notch));
    return std::nullopt;
}

void ScrollingSession::movedBy(int dy, bool unambiguous)
{
    const std::optional<double> notch = notchPixels();
    if (unambiguous && m_pendingNotches != 0 && (dy > 0) == (m_pendingNotches > 0)) {
        // A frame may show only some of the notches turned (the program had not drawn the rest yet): the
        // median of the last few keeps such a short one from teaching a short notch.
        constexpr size_t kept = 7;
        m_notchSamples.push_back(double(dy) / m_pendingNotches);
        if (m_notchSamples.size() > kept)
            m_notchSamples.erase(m_notchSamples.begin());
    }
    if (!notch) {
        m_pendingNotches = 0;
        return;
    }
    const int shown = int(std::lround(dy / *notch));
    if (shown == 0 || (shown > 0) != (m_pendingNotches > 0) || std::abs(shown) >= std::abs(m_pendingNotches))
        m_pendingNotches = 0;
    else
        m_pendingNotches -= shown;
}

bool ScrollingSession::anchoredInReference(int from, int to)
{
    const RowSignatures& signatures = m_reference->signatures;
    const int rows = signatures.rowCount();
    if (!m_referenceRepeats) {
        // A row repeats when the eight rows from it match eight rows elsewhere in the frame.
        constexpr int window = 8;
        const float limit = m_estimator.sameRowCost * window;
        std::vector<bool> repeats(size_t(rows), false);
        std::vector<float> costs(size_t(rows), 0.0f);
        for (int shift = m_estimator.exclusionRadius + 1; shift + window <= rows; ++shift) {
            const int pairs = rows - shift;
            for (int r = 0; r < pairs; ++r)
                costs[size_t(r)] = rowDifference(signatures, r, signatures, r + shift);
            float sum = 0;
            for (int r = 0; r < pairs; ++r) {
                sum += costs[size_t(r)];
                if (r >= window)
                    sum -= costs[size_t(r - window)];
                if (r + 1 >= window && sum <= limit) {
                    for (int k = r + 1 - window; k <= r; ++k) {
                        repeats[size_t(k)] = true;
                        repeats[size_t(k + shift)] = true;
                    }
                }
            }
        }
        m_referenceRepeats = std::move(repeats);
    }
    int unique = 0;
    for (int r = std::max(from, 0); r < std::min(to, rows); ++r)
        unique += !(*m_referenceRepeats)[size_t(r)] && !signatures.isFlat()[size_t(r)] ? 1 : 0;
    return unique >= m_estimator.minDetailedRows;
}

void ScrollingSession::placeByMotion(RowMatchOffsetEstimator::Estimation& estimation, int top, int bottom)
{
    const std::optional<int> expected = expectedOffset();
    const std::optional<double> notch = notchPixels();
    // Repeats lie at least a block apart; a frame caught halfway through a smooth scroll is not near a notch.
    const int tolerance = std::max(3, notch ? int(std::lround(std::abs(*notch) * 0.2)) : 0);
    const std::vector<int>& candidates = estimation.candidates;
    if (candidates.size() >= 2) {
        if (!expected) {
            // The page may have moved past what the reference shows: the place the rows agree on may be any of
            // their repeats, beyond reach as well.
            if (m_rejectedSinceReference > 0)
                estimation.result = OffsetRejection::ambiguous;
            return;
        }
        std::optional<int> chosen;
        int near = 0;
        for (int c : candidates) {
            if (std::abs(c - *expected) <= tolerance) {
                chosen = c;
                ++near;
            }
        }
        if (near == 1)
            estimation.result = OffsetEstimate { *chosen, estimation.diagnosis.bestCost, 0.0f };
        else
            estimation.result = OffsetRejection::ambiguous;
        return;
    }
    const OffsetEstimate* estimate = std::get_if<OffsetEstimate>(&estimation.result);
    if (!estimate || estimate->dy == 0)
        return;
    // One place fits, but it may be a repeat of rows whose true place lies beyond reach: after frames that could
    // not be placed, against the notches turned, or after a jump of half the band.
    const int dy = estimate->dy;
    const int end = m_reference->frame.height() - bottom;
    const bool doubtful = expected ? std::abs(dy - *expected) > tolerance
                                   : m_rejectedSinceReference > 0 || std::abs(dy) > (end - top) / 2;
    if (doubtful && !anchoredInReference(dy > 0 ? top + dy : top, dy > 0 ? end : end + dy))
        estimation.result = OffsetRejection::ambiguous;
}

std::vector<uint8_t> ScrollingSession::rowLevels(const PixelFrame& frame, const uint8_t* grey, int from, int to) const
{
    const int width = std::max(1, frame.width() - std::max(m_ignoredTrailingColumns, 0));
    const uint32_t samples = uint32_t((std::min(width, frame.width()) + levelColumnStep - 1) / levelColumnStep);
    std::vector<uint8_t> levels;
    levels.reserve(size_t(std::max(0, to - from)));
    for (int r = from; r < to; ++r) {
        const uint8_t* row = grey + size_t(r) * size_t(frame.width());
        uint32_t sum = 0;
        for (int x = 0; x < width && x < frame.width(); x += levelColumnStep)
            sum += row[x];
        levels.push_back(uint8_t((sum + samples / 2) / samples));
    }
    return levels;
}

RowMatchOffsetEstimator::Estimation ScrollingSession::estimateOffset(const RowSignatures& current, int top, int bottom)
{
    const RowSignatures& reference = m_reference->signatures;
    auto succeeded
        = [](const RowMatchOffsetEstimator::Estimation& e) { return std::holds_alternative<OffsetEstimate>(e.result); };
    // Bins that mostly do not follow the scroll would pull the estimate towards 0: try without them first.
    if (m_stuckBins) {
        std::vector<bool> moving(m_stuckBins->size());
        for (size_t b = 0; b < moving.size(); ++b)
            moving[b] = !(*m_stuckBins)[b];
        auto e = m_estimator.estimate(reference, current, top, bottom, BinSelection::moving(std::move(moving)));
        if (succeeded(e))
            return e;
    }
    if (m_movingBins) {
        auto e = m_estimator.estimate(reference, current, top, bottom, BinSelection::moving(*m_movingBins));
        if (succeeded(e))
            return e;
    }
    auto all = m_estimator.estimate(reference, current, top, bottom, BinSelection::all());
    if (succeeded(all)) {
        m_movingBins.reset();
        return all;
    }
    auto changed = m_estimator.estimate(reference, current, top, bottom, BinSelection::changed());
    if (!succeeded(changed))
        return all;
    // When nothing changed, repeats of the rows still fit as well as standing still.
    if (changed.candidates.empty())
        changed.candidates = all.candidates;
    const OffsetDiagnosis& d = changed.diagnosis;
    if (std::get<OffsetEstimate>(changed.result).dy != 0 && d.movingBins > 1 && d.movingBins < d.bins)
        m_movingBins = d.used;
    return changed;
}

void ScrollingSession::appendRows(const PixelFrame& frame, int from, int to)
{
    const std::span<const uchar> rows = frame.rowBytes(from, to);
    const qsizetype needed = m_content.size() + qsizetype(rows.size());
    if (needed > m_content.capacity()) {
        // Grown as it filled, the page was copied again and again into fresh memory, each of its small pages
        // faulted in (slow on a virtual machine): that cost more than all the matching. Room for the highest page
        // is only address space until rows are written, and then comes in 2 MB pages where the kernel allows.
        const qsizetype highest = m_maximumHeight ? qsizetype(*m_maximumHeight) * frame.bytesPerRow() : 0;
        const qsizetype doubled = std::max(needed, m_content.capacity() * 2);
        try {
            m_content.reserve(std::max(doubled, highest));
        } catch (const std::bad_alloc&) {
            // Short of address space (a small system): the page grows as before.
            m_content.reserve(doubled);
        }
        Memory::adviseLargePages(m_content.data(), size_t(m_content.capacity()));
    }
    m_content.append(reinterpret_cast<const char*>(rows.data()), qsizetype(rows.size()));
}

namespace {

/// sums[i] += row[i]. Out of line, so the compiler keeps knowing the two do not overlap and uses vectors.
__attribute__((noinline)) void addRow(const uchar* __restrict row, qsizetype count, int* __restrict sums)
{
    ScrollingKit::inBlocksOf16(size_t(count), [&](size_t i) { sums[i] += row[i]; });
}

} // namespace

void ScrollingSession::updatePreview()
{
    if (!m_first || !m_bands || !m_previewFactor || *m_previewFactor < 1)
        return;
    const int factor = *m_previewFactor;
    const int width = m_first->width() / factor;
    if (width == 0)
        return;
    const int top = m_bands->top;
    const int target = (top + m_committed) / factor;
    const int bytesPerPixel = m_first->bytesPerPixel();
    const qsizetype sourceRow = m_first->bytesPerRow();
    const auto* first = reinterpret_cast<const uchar*>(m_first->bytes().constData());
    const auto* content = reinterpret_cast<const uchar*>(m_content.constData());
    // Image row k is the first frame's row k above the band, else stitched page row k − top.
    auto imageRow = [&](int k) { return k < top ? first + k * sourceRow : content + (k - top) * sourceRow; };
    const qsizetype previewRow = qsizetype(width) * bytesPerPixel;
    const qsizetype start = m_previewBytes.size();
    m_previewBytes.resize(start + qsizetype(std::max(target - m_previewRows, 0)) * previewRow);
    uchar* out = reinterpret_cast<uchar*>(m_previewBytes.data()) + start;
    // Each source byte is added once to its column's sum, then the sums are grouped by preview pixel.
    const qsizetype sourceBytes = previewRow * factor;
    std::vector<int> columnSums(size_t(sourceBytes), 0);
    const int area = factor * factor;
    for (int y = m_previewRows; y < target; ++y) {
        std::fill(columnSums.begin(), columnSums.end(), 0);
        for (int dy = 0; dy < factor; ++dy) {
            addRow(imageRow(y * factor + dy), sourceBytes, columnSums.data());
        }
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < bytesPerPixel; ++c) {
                int sum = 0;
                for (int dx = 0; dx < factor; ++dx)
                    sum += columnSums[size_t((x * factor + dx) * bytesPerPixel + c)];
                *out++ = uchar(sum / area);
            }
        }
    }
    m_previewRows = std::max(m_previewRows, target);
}

std::optional<PixelFrame> ScrollingSession::previewFrame() const
{
    if (!m_first || !m_previewFactor || *m_previewFactor < 1 || m_previewRows < 1)
        return std::nullopt;
    return PixelFrame(m_first->width() / *m_previewFactor, m_previewRows, m_first->bytesPerPixel(), m_previewBytes);
}

int ScrollingSession::height() const
{
    if (!m_reference)
        return 0;
    if (!m_bands || !m_furthest)
        return m_reference->frame.height();
    return m_furthest->pageTop + m_furthest->frame.height();
}

std::optional<int> ScrollingSession::regionHeight() const
{
    if (!m_bands || !m_reference)
        return std::nullopt;
    return m_reference->frame.height() - m_bands->top - m_bands->bottom;
}

std::optional<PixelFrame> ScrollingSession::image() const
{
    if (!m_first || !m_reference)
        return std::nullopt;
    if (!m_bands || !m_furthest)
        return *m_first;
    const int top = m_bands->top;
    const PixelFrame& furthest = m_furthest->frame;
    const int tailFrom = top + m_committed - m_furthest->pageTop;
    QByteArray bytes;
    bytes.reserve(qsizetype(m_furthest->pageTop + furthest.height()) * m_first->bytesPerRow());
    const std::span<const uchar> head = m_first->rowBytes(0, top);
    const std::span<const uchar> tail = furthest.rowBytes(tailFrom, furthest.height());
    bytes.append(reinterpret_cast<const char*>(head.data()), qsizetype(head.size()));
    bytes.append(m_content);
    bytes.append(reinterpret_cast<const char*>(tail.data()), qsizetype(tail.size()));
    const int rows = int(bytes.size() / m_first->bytesPerRow());
    const PixelFrame stitched(m_first->width(), rows, m_first->bytesPerPixel(), std::move(bytes));
    const ColumnRange kept = columns();
    if (kept.upper <= kept.lower || (kept.lower == 0 && kept.upper == stitched.width()))
        return stitched;
    return stitched.columns(kept.lower, kept.upper);
}

int ScrollingSession::mismatchedFrames() const
{
    if (!m_first || !m_bands || !m_furthest)
        return 0;
    // Floating elements and repairs change a few rows of a frame; a frame placed where it does not belong
    // differs in most of its rows.
    constexpr int levelTolerance = 3;
    constexpr double mismatchedShare = 0.25;
    const int top = m_bands->top;
    const int bytesPerPixel = m_first->bytesPerPixel();
    const int width = m_first->width();
    const int counted = std::max(1, width - std::max(m_ignoredTrailingColumns, 0));
    const uint32_t samples = uint32_t((std::min(counted, width) + levelColumnStep - 1) / levelColumnStep);
    const PixelFrame& furthest = m_furthest->frame;
    const int imageHeight = m_furthest->pageTop + furthest.height();
    const int bandEnd = m_first->height() - m_bands->bottom;
    auto imageRow = [&](int k) -> const uchar* {
        if (k < top)
            return m_first->rowBytes(k, k + 1).data();
        if (k < top + m_committed)
            return reinterpret_cast<const uchar*>(m_content.constData()) + qsizetype(k - top) * m_first->bytesPerRow();
        return furthest.rowBytes(k - m_furthest->pageTop, k - m_furthest->pageTop + 1).data();
    };
    std::vector<int> levels(size_t(imageHeight), -1);
    auto levelAt = [&](int k) {
        int& level = levels[size_t(k)];
        if (level < 0) {
            const uchar* row = imageRow(k);
            uint32_t sum = 0;
            for (int x = 0; x < counted && x < width; x += levelColumnStep) {
                const uchar* p = row + size_t(x) * size_t(bytesPerPixel);
                sum += bytesPerPixel == 1 ? p[0] : uint32_t((29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8);
            }
            level = int((sum + samples / 2) / samples);
        }
        return level;
    };
    int mismatched = 0;
    for (const Fingerprint& print : m_fingerprints) {
        const int from = std::max(print.top, top);
        const int to = std::min(print.top + int(print.rowLevels.size()), bandEnd);
        int compared = 0;
        int differing = 0;
        for (int r = from; r < to; ++r) {
            const int k = print.pageTop + r;
            if (k < 0 || k >= imageHeight)
                continue;
            ++compared;
            differing += std::abs(levelAt(k) - int(print.rowLevels[size_t(r - print.top)])) > levelTolerance ? 1 : 0;
        }
        if (compared > 0 && differing > mismatchedShare * compared)
            ++mismatched;
    }
    return mismatched;
}

std::optional<QImage> ScrollingSession::makeImage(const QColorSpace& colorSpace) const
{
    if (!m_first || !m_reference)
        return std::nullopt;
    if (m_first->bytesPerPixel() != 4 || !m_bands || !m_furthest) {
        const std::optional<PixelFrame> frame = image();
        return frame ? frame->makeImage(colorSpace) : std::nullopt;
    }
    // Straight from the stitched rows into the image's own memory: a tall page assembled, cropped and converted
    // in three steps took three fresh copies of it, each page of each faulted in on its first write.
    const ColumnRange kept = columns();
    const bool cropped = kept.upper > kept.lower;
    const int lower = cropped ? kept.lower : 0;
    const int width = cropped ? kept.upper - kept.lower : m_first->width();
    const int top = m_bands->top;
    const PixelFrame& furthest = m_furthest->frame;
    const int height = m_furthest->pageTop + furthest.height();
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    Memory::populate(image.bits(), size_t(image.sizeInBytes()));
    const qsizetype sourceRow = m_first->bytesPerRow();
    const auto* content = reinterpret_cast<const uchar*>(m_content.constData());
    for (int k = 0; k < height; ++k) {
        const uchar* source = k < top ? m_first->rowBytes(k, k + 1).data()
            : k < top + m_committed     ? content + qsizetype(k - top) * sourceRow
                                        : furthest.rowBytes(k - m_furthest->pageTop, k - m_furthest->pageTop + 1).data();
        source += qsizetype(lower) * 4;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(k));
        // Blue, green, red and a byte that carries nothing: as RGB32 once that byte reads 0xFF.
        ScrollingKit::inBlocksOf16(size_t(width),
            [&](size_t x) { line[x] = qFromLittleEndian<quint32>(source + 4 * x) | 0xFF000000u; });
    }
    image.setColorSpace(colorSpace.isValid() ? colorSpace : QColorSpace(QColorSpace::SRgb));
    return image;
}
