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

void ScrollingSession::takeAsReference(Incoming&& incoming, bool tracked)
{
    // The reference's grey levels make room for the next frame's.
    if (m_reference)
        m_spareLuma.swap(m_reference->luma);
    m_reference = std::move(incoming);
    // A frame tracked on a downward move hands its samples on; any other makes the reference's stale.
    if (tracked)
        std::swap(m_referenceSamples, m_currentSamples);
    m_referenceSamplesValid = tracked;
    m_rejectedSinceReference = 0;
    m_referenceRepeats.reset();
    m_pendingNotches = 0;
}

void ScrollingSession::giveBack(Incoming&& incoming)
{
    if (incoming.luma.capacity() > m_spareLuma.capacity())
        m_spareLuma.swap(incoming.luma);
}

ScrollingSession::Outcome ScrollingSession::add(const PixelFrame& frame, std::optional<double> seconds)
{
    // The grey levels of a colour frame come with its signatures, for the pixel and column checks.
    std::vector<uint8_t> luma;
    luma.swap(m_spareLuma);
    luma.resize(frame.bytesPerPixel() == 4 ? size_t(frame.width()) * size_t(frame.height()) : 0);
    RowSignatures signatures(frame.width(), frame.height(), frame.bytesPerPixel(), frame.rowBytes(0, frame.height()),
        RowSignatures::chunks(frame.width()), m_ignoredTrailingColumns, luma);
    Incoming incoming { frame, std::move(signatures), std::move(luma) };
    if (std::exchange(m_notchesSinceFrame, false))
        m_lastNotchSeconds = seconds;
    if (!m_reference) {
        m_first = frame;
        takeAsReference(std::move(incoming), false);
        m_acceptedFrames = 1;
        m_lastChange = 1.0;
        // A capture begins on a page at rest.
        m_restNotches = m_wheelNotches;
        m_restRow = 0;
        const int end = frame.height();
        m_fingerprints.push_back({ 0, 0, rowLevels(frame, grey(frame, m_reference->luma), 0, end) });
        return Outcome::started();
    }
    // A newer frame shows where the page is better than one kept for its rest.
    m_held.reset();

    m_lastChange = m_reference->signatures.changedFraction(incoming.signatures, m_estimator.stillTolerance);
    const PixelFrame& previous = m_reference->frame;
    if (frame.width() != previous.width() || frame.height() != previous.height()
        || frame.bytesPerPixel() != previous.bytesPerPixel()) {
        giveBack(std::move(incoming));
        return Outcome::rejected(OffsetRejection::sizeMismatch);
    }

    const RowSignatures& current = incoming.signatures;
    StaticBands bands = m_bands ? *m_bands : StaticBands::detect(m_reference->signatures, current);
    auto seemsStill = [&] { return !m_bands && bands.top + bands.bottom >= frame.height() * 9 / 10; };
    auto estimation = seemsStill() ? RowMatchOffsetEstimator::Estimation { OffsetRejection::ambiguous, {}, {} }
                                   : estimateOffset(current, bands.top, bands.bottom);
    if (!m_bands && !std::holds_alternative<OffsetEstimate>(estimation.result)) {
        // Lines that look alike (a list, a log, numbered lines) match in place nearly as well as where the page
        // took them, and pass for a fixed header and footer. Placed as a whole, the frame says how far the page
        // moved, and only rows that match better in place than moved stand still.
        auto whole = estimateOffset(current, 0, 0);
        const OffsetEstimate* moved = std::get_if<OffsetEstimate>(&whole.result);
        if (moved && moved->dy != 0) {
            const StaticBands movedBands = StaticBands::detect(m_reference->signatures, current, moved->dy);
            auto again = estimateOffset(current, movedBands.top, movedBands.bottom);
            if (std::holds_alternative<OffsetEstimate>(again.result)) {
                bands = movedBands;
                estimation = std::move(again);
            }
        }
    }
    if (seemsStill()) {
        giveBack(std::move(incoming));
        return Outcome::noMovement();
    }
    Placement placement = choose(estimation, incoming, bands.top, bands.bottom);
    if (m_bands && m_expectsStill && (!placement.dy || *placement.dy != 0)) {
        giveBack(std::move(incoming));
        return Outcome::heldStill(placement.dy.value_or(0));
    }
    if (!placement.dy) {
        // Skipped, whether anything is stitched or not: the first frame holds the top of the page, and a frame
        // that cannot be placed is far more often a look-alike or a half-drawn page than the start of another.
        m_lastDiagnosis = estimation.diagnosis;
        ++m_rejectedSinceReference;
        if (placement.equals.size() >= 2)
            m_held = Held { std::move(incoming), bands, std::move(placement.equals) };
        else
            giveBack(std::move(incoming));
        return Outcome::rejected(placement.rejection);
    }
    return place(std::move(incoming), bands, *placement.dy, placement.unique);
}

ScrollingSession::Outcome ScrollingSession::place(Incoming incoming, const StaticBands& bands, int dy, bool unique)
{
    // Copies share their pixels: the frame stays at hand once the incoming is the reference.
    const PixelFrame frame = incoming.frame;
    const int band = frame.height() - bands.top - bands.bottom;
    const int minOverlap = m_estimator.minimumOverlap(band);
    if (dy == 0) {
        movedBy(0, unique);
        takeAsReference(std::move(incoming), false);
        return Outcome::noMovement();
    }
    if (dy < 0) {
        if (m_bands) {
            m_pageTop += dy;
            movedBy(dy, unique);
            takeAsReference(std::move(incoming), false);
        } else {
            giveBack(std::move(incoming));
        }
        return Outcome::scrolledBack(dy);
    }

    if (m_maximumHeight && m_pageTop + frame.height() + dy > *m_maximumHeight) {
        giveBack(std::move(incoming));
        return Outcome::limitReached();
    }
    const PixelFrame previous = m_reference->frame;
    if (m_crossCheck && !m_crossCheck(previous, frame, dy)) {
        giveBack(std::move(incoming));
        return Outcome::rejected(OffsetRejection::crossCheckFailed);
    }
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
    const uint8_t* now = grey(frame, incoming.luma);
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
    movedBy(dy, unique);
    takeAsReference(std::move(incoming), true);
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
    m_notchesSinceFrame = true;
    m_wheelNotches += notches;
    m_pendingNotches += notches;
}

std::optional<double> ScrollingSession::notchPixels() const
{
    return m_notchPixels;
}

std::optional<double> ScrollingSession::owed() const
{
    if (!m_notchPixels)
        return std::nullopt;
    return (m_wheelNotches - m_restNotches) * *m_notchPixels - (m_pageTop - m_restRow);
}

bool ScrollingSession::drawsWholeNotches() const
{
    return m_wholeNotchMoves >= 2 && m_smoothMoves == 0;
}

void ScrollingSession::movedBy(int dy, bool unique)
{
    if (!unique || dy == 0)
        return;
    const int notches = m_pendingNotches;
    if (notches == 0 || (dy > 0) != (notches > 0)) {
        // The page moved with no notch to explain it: drawn between notches (smooth scrolling), or scrolled some
        // other way.
        m_smoothMoves = std::min(m_smoothMoves + 1, 8);
        m_wholeNotchMoves = 0;
        return;
    }
    const double length = double(dy) / notches;
    if (m_provisionalNotch && std::abs(dy - notches * *m_provisionalNotch) <= 1.0) {
        m_wholeNotchMoves = std::min(m_wholeNotchMoves + 1, 8);
        m_smoothMoves = std::max(m_smoothMoves - 1, 0);
        // A page drawn a notch at a time rests where every frame shows it.
        if (drawsWholeNotches()) {
            if (!m_notchPixels)
                m_notchPixels = *m_provisionalNotch;
            m_restNotches = m_wheelNotches;
            m_restRow = m_pageTop;
        }
        return;
    }
    m_provisionalNotch = length;
    m_wholeNotchMoves = 0;
}

std::optional<ScrollingSession::Outcome> ScrollingSession::settled(std::optional<double> seconds)
{
    // Notches turned with no frame since moved nothing: the page rests where it was.
    m_notchesSinceFrame = false;
    // A page that eases to where a notch sends it takes a good part of a second at most; a pause sooner than that
    // after a notch may be a program that stopped drawing for a moment, not a page at rest.
    constexpr double longestEase = 0.3;
    if (seconds && m_lastNotchSeconds && *seconds - *m_lastNotchSeconds < longestEase)
        return std::nullopt;
    std::optional<Outcome> outcome;
    if (m_held) {
        Held held = std::move(*m_held);
        m_held.reset();
        const int band = held.incoming.frame.height() - held.bands.top - held.bands.bottom;
        if (const std::optional<int> dy = chooseByMotion(held.equals, band - m_estimator.minimumOverlap(band), true))
            outcome = place(std::move(held.incoming), held.bands, *dy, false);
        else
            giveBack(std::move(held.incoming));
    }
    // Where the last frame could not be placed, the page rests somewhere unknown.
    if (!m_reference || m_rejectedSinceReference > 0)
        return outcome;
    const int notches = m_wheelNotches - m_restNotches;
    const int moved = m_pageTop - m_restRow;
    if (notches != 0 && moved != 0 && (moved > 0) == (notches > 0)) {
        const double length = double(moved) / notches;
        auto agrees = [&](double known) { return std::abs(length - known) * std::abs(notches) <= 1.0; };
        // A notch's length places frames among identical rows once two rests agree on it. A page that moved less
        // than a known notch ended, or was held back; one that moved more scrolls farther a notch now.
        if (m_restNotch && agrees(*m_restNotch)) {
            m_notchPixels = length;
        } else if (!m_notchPixels || std::abs(length) > std::abs(*m_notchPixels)) {
            m_notchPixels.reset();
            m_restNotch = length;
        }
    }
    m_restNotches = m_wheelNotches;
    m_restRow = m_pageTop;
    return outcome;
}

std::optional<int> ScrollingSession::chooseByMotion(const std::vector<int>& equals, int reach, bool resting) const
{
    // Scrolled some other way (a touchpad, keys, a scroll bar), the page's pace tells one repeat from the next
    // too poorly.
    if (!m_notchesSeen)
        return std::nullopt;
    const std::optional<double> left = owed();
    if (!left)
        return std::nullopt;
    constexpr double tolerance = 2.5;
    std::optional<int> chosen;
    int fitting = 0;
    if (resting || drawsWholeNotches()) {
        // The page is where the notches sent it.
        for (int c : equals) {
            if (std::abs(c - *left) <= tolerance) {
                chosen = c;
                ++fitting;
            }
        }
    } else {
        // Caught on its way: somewhere between the reference and where the notches send it, and that within
        // reach, or the places that fit may all be repeats of where it is.
        if (std::abs(*left) > reach)
            return std::nullopt;
        const double low = std::min(0.0, *left) - tolerance;
        const double high = std::max(0.0, *left) + tolerance;
        for (int c : equals) {
            if (c >= low && c <= high) {
                chosen = c;
                ++fitting;
            }
        }
    }
    return fitting == 1 ? chosen : std::nullopt;
}

bool ScrollingSession::mayBeOutOfReach(int band, int dy) const
{
    const int reach = band - m_estimator.minimumOverlap(band);
    if (const std::optional<double> left = owed())
        return std::abs(*left) + 3 > reach;
    // Without knowing how far the wheel took it: after frames that could not be placed, or on a jump of half the
    // band.
    return m_rejectedSinceReference > 0 || std::abs(dy) > band / 2;
}

namespace {

/// A pixel differs beyond what drawing the same picture again does to it.
constexpr int pixelTolerance = 6;

/// Pixels of the two rows whose grey levels differ by more than the tolerance.
__attribute__((noinline)) int differingPixels(const uint8_t* __restrict a, const uint8_t* __restrict b, int count)
{
    int differing = 0;
    for (int x = 0; x < count; ++x) {
        const int difference = int(a[x]) - int(b[x]);
        differing += difference > pixelTolerance || difference < -pixelTolerance ? 1 : 0;
    }
    return differing;
}

} // namespace

int ScrollingSession::differingRows(
    const uint8_t* current, const std::vector<ColumnRange>& compared, int dy, int top, int end, int enough) const
{
    const int width = m_reference->frame.width();
    const uint8_t* reference = grey(m_reference->frame, m_reference->luma);
    const int lo = std::max(top, top - dy);
    const int hi = std::min(end, end - dy);
    int rows = 0;
    for (int r = lo; r < hi; ++r) {
        const uint8_t* now = current + size_t(r) * size_t(width);
        const uint8_t* before = reference + size_t(r + dy) * size_t(width);
        int differing = 0;
        for (const ColumnRange& range : compared) {
            differing += differingPixels(now + range.lower, before + range.lower, range.upper - range.lower);
            if (differing >= 2)
                break;
        }
        // A lone pixel is noise; two are a stroke of a different glyph.
        if (differing >= 2 && ++rows > enough)
            break;
    }
    return rows;
}

ScrollingSession::Placement ScrollingSession::choose(
    const RowMatchOffsetEstimator::Estimation& estimation, const Incoming& incoming, int top, int bottom)
{
    Placement placement;
    const OffsetEstimate* estimate = std::get_if<OffsetEstimate>(&estimation.result);
    if (!estimate)
        placement.rejection = std::get<OffsetRejection>(estimation.result);
    const PixelFrame& frame = incoming.frame;
    const int end = frame.height() - bottom;
    const int band = end - top;
    // One place fits the signatures. Only a page carried past the reach could be elsewhere, at a repeat of these
    // rows: then the rows that fit must show nowhere else in the reference.
    if (estimate && estimation.candidates.size() <= 1) {
        const int dy = estimate->dy;
        if (dy == 0 || !mayBeOutOfReach(band, dy) || anchoredInReference(dy > 0 ? top + dy : top, dy > 0 ? end : end + dy))
            placement.dy = dy;
        else
            placement.rejection = OffsetRejection::ambiguous;
        return placement;
    }
    std::vector<int> candidates = estimation.candidates;
    if (estimate && std::find(candidates.begin(), candidates.end(), estimate->dy) == candidates.end())
        candidates.push_back(estimate->dy);
    if (candidates.empty())
        return placement;
    // Nearest first to where the wheel sends the page: once the place that fits is counted, the others stop
    // counting as soon as they differ more.
    const double expected = owed().value_or(0);
    std::stable_sort(candidates.begin(), candidates.end(),
        [&](int a, int b) { return std::abs(a - expected) < std::abs(b - expected); });

    // Several places fit the signatures: rows that look alike. At full resolution two lines that differ in one
    // digit are different rows; the places left fit to the pixel.
    std::vector<ColumnRange> compared;
    {
        const int bins = RowSignatures::lanes * m_reference->signatures.chunks();
        const std::vector<ColumnRange> ranges = binColumnRanges(frame.width(), bins);
        for (int b = 0; b < bins; ++b) {
            if (m_stuckBins && size_t(b) < m_stuckBins->size() && (*m_stuckBins)[size_t(b)])
                continue;
            if (!compared.empty() && compared.back().upper == ranges[size_t(b)].lower)
                compared.back().upper = ranges[size_t(b)].upper;
            else
                compared.push_back(ranges[size_t(b)]);
        }
    }
    const uint8_t* now = grey(frame, incoming.luma);
    struct Counted {
        int dy;
        int rows;
        int overlap;
    };
    std::vector<Counted> counted;
    double best = 1.0;
    // The share of differing rows above the best that still counts as the same picture.
    auto margin = [](int overlap) { return 0.02 + 2.0 / std::max(overlap, 1); };
    for (int c : candidates) {
        const int overlap = band - std::abs(c);
        if (overlap <= 0)
            continue;
        const int enough = int((std::min(best, 0.25) + margin(overlap)) * overlap);
        const int rows = differingRows(now, compared, c, top, end, enough);
        counted.push_back({ c, rows, overlap });
        best = std::min(best, double(rows) / overlap);
    }
    // No place fits the pixels: the rows only look alike.
    if (counted.empty() || best > 0.25) {
        placement.rejection = estimate ? OffsetRejection::noMatch : placement.rejection;
        return placement;
    }
    for (const Counted& c : counted) {
        if (double(c.rows) / c.overlap <= best + margin(c.overlap))
            placement.equals.push_back(c.dy);
    }
    std::sort(placement.equals.begin(), placement.equals.end());
    if (placement.equals.size() == 1) {
        const int dy = placement.equals.front();
        if (dy == 0 || !mayBeOutOfReach(band, dy) || anchoredInReference(dy > 0 ? top + dy : top, dy > 0 ? end : end + dy))
            placement.dy = dy;
        placement.rejection = OffsetRejection::ambiguous;
        placement.equals.clear();
        return placement;
    }
    placement.unique = false;
    placement.rejection = OffsetRejection::ambiguous;
    placement.dy = chooseByMotion(placement.equals, band - m_estimator.minimumOverlap(band), false);
    return placement;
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
    return mismatches().frames;
}

std::vector<ScrollingSession::Doubt> ScrollingSession::doubts() const
{
    std::vector<Doubt> found;
    if (const std::optional<int> row = mismatches().firstRow)
        found.push_back({ Doubt::Kind::mismatch, *row });
    // The page was seen going on past the last frame placed.
    if (m_reference && m_rejectedSinceReference > 0)
        found.push_back({ Doubt::Kind::endsEarly, height() });
    return found;
}

ScrollingSession::Mismatches ScrollingSession::mismatches() const
{
    if (!m_first || !m_bands || !m_furthest)
        return {};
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
    Mismatches found;
    for (const Fingerprint& print : m_fingerprints) {
        const int from = std::max(print.top, top);
        const int to = std::min(print.top + int(print.rowLevels.size()), bandEnd);
        int compared = 0;
        int differing = 0;
        std::optional<int> firstDiffering;
        for (int r = from; r < to; ++r) {
            const int k = print.pageTop + r;
            if (k < 0 || k >= imageHeight)
                continue;
            ++compared;
            if (std::abs(levelAt(k) - int(print.rowLevels[size_t(r - print.top)])) > levelTolerance) {
                ++differing;
                if (!firstDiffering)
                    firstDiffering = k;
            }
        }
        if (compared > 0 && differing > mismatchedShare * compared) {
            ++found.frames;
            if (!found.firstRow || *firstDiffering < *found.firstRow)
                found.firstRow = firstDiffering;
        }
    }
    return found;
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
