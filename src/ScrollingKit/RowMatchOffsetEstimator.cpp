#include "ScrollingKit/RowMatchOffsetEstimator.h"

#include "ScrollingKit/Preconditions.h"

#include "Platform/Memory/WideVectors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>

using ScrollingKit::require;

QString caseName(OffsetRejection rejection)
{
    switch (rejection) {
    case OffsetRejection::sizeMismatch:
        return QStringLiteral("sizeMismatch");
    case OffsetRejection::ambiguous:
        return QStringLiteral("ambiguous");
    case OffsetRejection::noMatch:
        return QStringLiteral("noMatch");
    case OffsetRejection::crossCheckFailed:
        return QStringLiteral("crossCheckFailed");
    }
    return {};
}

QString OffsetDiagnosis::description() const
{
    // QString::number formats in the C locale whatever the process locale is.
    return QStringLiteral("best offset %1 px at cost %2, %3% rows the same, %4 of %5 bins moving")
        .arg(bestOffset)
        .arg(QString::number(double(bestCost), 'f', 2))
        .arg(std::lround(sameRows * 100.0f))
        .arg(movingBins)
        .arg(bins);
}

int RowMatchOffsetEstimator::minimumOverlap(int band) const
{
    return std::max(int(minOverlapFraction * band), minDetailedRows);
}

namespace {

constexpr int lanes = RowSignatures::lanes;

/// Sum over a row's bins of |(current − reference) × weight|, a 16-lane chunk at a time. `Chunks` 0 reads the
/// count from `chunks`; a known count lets the compiler unroll the row. Without weights every bin counts (a weight
/// of 1.0 changes nothing, so both give the same sums).
template <int Chunks, bool Weighted>
inline float rowDistance(const float* current, const float* reference, const float* weights, int chunks)
{
    const int count = Chunks > 0 ? Chunks : chunks;
    SignatureLanes sum {};
    for (int c = 0; c < count; ++c) {
        const int base = c * lanes;
        for (int k = 0; k < lanes; ++k) {
            float difference = current[base + k] - reference[base + k];
            if constexpr (Weighted)
                difference *= weights[base + k];
            sum[size_t(k)] += std::fabs(difference);
        }
    }
    // Halving the lanes keeps the reduction in vector registers.
    for (int k = 0; k < 8; ++k)
        sum[size_t(k)] += sum[size_t(k + 8)];
    for (int k = 0; k < 4; ++k)
        sum[size_t(k)] += sum[size_t(k + 4)];
    return (sum[0] + sum[2]) + (sum[1] + sum[3]);
}

struct OffsetStats {
    float mean = 0;
    float share = 0;
    int same = 0;
};

struct Search;
using Evaluator = std::optional<OffsetStats> (*)(const Search&, int dy, int step);

/// One estimate's working state: the band, the bins in use and the per-row flags.
struct Search {
    const RowMatchOffsetEstimator& settings;
    const RowSignatures& reference;
    const RowSignatures& current;
    int top;
    int end;
    int chunks;
    std::vector<float> weights;
    int usedCount;
    std::vector<uint8_t> referenceFlat;
    std::vector<uint8_t> currentFlat;
    std::vector<uint8_t> detailed;
    Evaluator evaluator;

    /// The mean capped cost, the share of same rows among detailed rows and the same count (times `step`) of
    /// offset dy, comparing every `step`-th row; none with too few compared rows.
    std::optional<OffsetStats> evaluate(int dy, int step) const { return evaluator(*this, dy, step); }
};

// The search over every offset is most of a frame's matching time: where the processor has 8-lane vectors, use them.

template <int Chunks, bool Weighted>
WIDE_VECTOR_VERSIONS std::optional<OffsetStats> evaluateOffset(const Search& s, int dy, int step)
{
    const int lo = std::max(s.top, s.top - dy);
    const int hi = std::min(s.end, s.end - dy);
    const size_t bins = size_t(s.chunks) * lanes;
    const float* currentValues = s.current.values().data();
    const float* referenceValues = s.reference.values().data();
    const float* weights = s.weights.data();
    const uint8_t* currentFlat = s.currentFlat.data();
    const uint8_t* referenceFlat = s.referenceFlat.data();
    const uint8_t* detailed = s.detailed.data();
    const float divisor = float(s.usedCount);
    const float maxRowCost = s.settings.maxRowCost;
    const float sameRowCost = s.settings.sameRowCost;
    int compared = 0;
    int detailedCount = 0;
    int same = 0;
    float sum = 0;
    for (int r = lo; r < hi; r += step) {
        if (currentFlat[r] && referenceFlat[r + dy])
            continue;
        const float cost = rowDistance<Chunks, Weighted>(currentValues + size_t(r) * bins,
                               referenceValues + size_t(r + dy) * bins, weights, s.chunks)
            / divisor;
        sum += std::min(cost, maxRowCost);
        ++compared;
        if (detailed[r]) {
            ++detailedCount;
            same += cost <= sameRowCost ? 1 : 0;
        }
    }
    if (compared == 0 || compared * step < s.settings.minDetailedRows)
        return std::nullopt;
    return OffsetStats { sum / float(compared), detailedCount > 0 ? float(same) / float(detailedCount) : 0.0f,
        same * step };
}

template <int Chunks> Evaluator evaluatorFor(bool weighted)
{
    return weighted ? &evaluateOffset<Chunks, true> : &evaluateOffset<Chunks, false>;
}

Evaluator evaluatorFor(int chunks, bool weighted)
{
    switch (chunks) {
    case 1:
        return evaluatorFor<1>(weighted);
    case 2:
        return evaluatorFor<2>(weighted);
    case 3:
        return evaluatorFor<3>(weighted);
    case 4:
        return evaluatorFor<4>(weighted);
    default:
        return evaluatorFor<0>(weighted);
    }
}

std::vector<uint8_t> toBytes(const std::vector<bool>& flags)
{
    return std::vector<uint8_t>(flags.begin(), flags.end());
}

/// Per row of `signatures`: its mean difference to the row above or below, over all bins, exceeds `threshold`.
std::vector<uint8_t> detailedRows(const RowSignatures& signatures, int from, int to, float threshold)
{
    const int rows = signatures.rowCount();
    const int bins = signatures.bins();
    std::vector<uint8_t> detailed(size_t(rows), 0);
    auto meanDifference = [&](int a, int b) {
        const std::span<const float> first = signatures.row(a);
        const std::span<const float> second = signatures.row(b);
        float sum = 0;
        for (int i = 0; i < bins; ++i)
            sum += std::fabs(first[size_t(i)] - second[size_t(i)]);
        return sum / float(bins);
    };
    for (int r = from; r < to; ++r)
        detailed[size_t(r)]
            = (r > 0 && meanDifference(r, r - 1) > threshold) || (r + 1 < rows && meanDifference(r + 1, r) > threshold);
    return detailed;
}

/// A rival costing this little more than the best offset is as good a match: rows that repeat (identical
/// messages, table rows) give such rivals a period apart.
constexpr float equalCostMargin = 0.25f;
/// Every line of a tall band of lines that differ only in a number (a terminal, a log): the one the page is at
/// must be among them, for the pixels to find it.
constexpr size_t mostCandidates = 128;

/// The offsets whose cost is within the margin of `bestCost`, each the lowest within `radius` of it, at full
/// resolution, by increasing dy. On a coarse grid a repeat falls at most one offset from the grid, where it costs
/// up to `rise` more (what the best offset costs one offset off): once valleys within the margin show that rows
/// repeat, those up to `rise` above it are settled too, so that every repeat is among the candidates.
std::vector<int> equalCandidates(const Search& search, const std::vector<std::optional<OffsetStats>>& stats, int reach,
    int stride, float bestCost, int radius, const std::function<float()>& rise)
{
    auto cost = [&](int dy) -> std::optional<float> {
        if (dy < -reach || dy > reach || !stats[size_t(dy + reach)])
            return std::nullopt;
        return stats[size_t(dy + reach)]->mean;
    };
    // On a coarse grid a repeat that falls between two of its offsets costs more there than the margin: the
    // lowest valleys are settled at full resolution before they are compared.
    std::vector<std::pair<float, int>> valleys;
    for (int dy = -reach; dy <= reach; ++dy) {
        const std::optional<float> here = cost(dy);
        if (!here)
            continue;
        const std::optional<float> before = cost(dy - stride);
        const std::optional<float> after = cost(dy + stride);
        if ((!before || *here <= *before) && (!after || *here <= *after))
            valleys.emplace_back(*here, dy);
    }
    std::stable_sort(valleys.begin(), valleys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> taken;
    size_t looked = 0;
    std::optional<float> allowance;
    for (const auto& [valleyCost, at] : valleys) {
        if (taken.size() == mostCandidates || looked == 2 * mostCandidates)
            break;
        if (stride > 1 && taken.size() >= 2 && !allowance)
            allowance = rise();
        if (valleyCost > bestCost + equalCostMargin + allowance.value_or(0.0f))
            break;
        ++looked;
        int dy = at;
        float settled = valleyCost;
        if (stride > 1) {
            std::optional<float> kept;
            for (int q = std::max(at - stride + 1, -reach); q <= std::min(at + stride - 1, reach); ++q) {
                const std::optional<OffsetStats> fine = search.evaluate(q, 1);
                if (fine && (!kept || fine->mean < *kept)) {
                    kept = fine->mean;
                    dy = q;
                }
            }
            if (!kept)
                continue;
            settled = *kept;
        }
        if (settled > bestCost + equalCostMargin)
            continue;
        if (std::none_of(taken.begin(), taken.end(), [&](int t) { return std::abs(dy - t) <= radius; }))
            taken.push_back(dy);
    }
    std::sort(taken.begin(), taken.end());
    return taken;
}

} // namespace

RowMatchOffsetEstimator::Estimation RowMatchOffsetEstimator::estimate(const RowSignatures& reference,
    const RowSignatures& current, int top, int bottom, const BinSelection& selection) const
{
    if (reference.rowCount() != current.rowCount() || reference.chunks() != current.chunks())
        return { OffsetRejection::sizeMismatch, OffsetDiagnosis(), {} };
    require(top >= 0 && bottom >= 0, "static bands cannot be negative");

    const int rows = current.rowCount();
    const int chunks = current.chunks();
    const int bins = chunks * lanes;
    const int band = rows - bottom - top;
    const int minOverlap = minimumOverlap(band);
    OffsetDiagnosis diagnosis;
    diagnosis.bins = bins;
    if (minOverlap >= band)
        return { OffsetRejection::ambiguous, diagnosis, {} };
    const int reach = band - minOverlap;
    const int end = rows - bottom;

    // The bins in use.
    std::vector<bool> used(size_t(bins), true);
    if (selection.kind == BinSelection::Kind::moving && selection.mask.size() == size_t(bins)) {
        used = selection.mask;
    } else if (selection.kind == BinSelection::Kind::changed) {
        std::vector<int> stillRows(size_t(bins), 0);
        for (int r = top; r < end; ++r) {
            const std::span<const float> now = current.row(r);
            const std::span<const float> before = reference.row(r);
            for (int b = 0; b < bins; ++b) {
                const float difference = now[size_t(b)] - before[size_t(b)];
                stillRows[size_t(b)] += (difference >= -stillTolerance && difference <= stillTolerance) ? 1 : 0;
            }
        }
        for (int b = 0; b < bins; ++b)
            used[size_t(b)] = stillShare * float(band) > float(stillRows[size_t(b)]);
    }
    const int usedCount = int(std::count(used.begin(), used.end(), true));
    diagnosis.used = used;
    diagnosis.movingBins = usedCount;

    if (usedCount == 0) {
        // Nothing moves: enough detail in the band says the page stood still.
        int detailedRows = 0;
        for (int r = top; r < end; ++r)
            detailedRows += current.isFlat()[size_t(r)] ? 0 : 1;
        if (detailedRows >= minDetailedRows)
            return { OffsetEstimate { 0, 0.0f, 1.0f }, diagnosis, {} };
        return { OffsetRejection::ambiguous, diagnosis, {} };
    }

    std::vector<SignatureLanes> weightVectors(size_t(chunks), SignatureLanes {});
    std::vector<float> weights(size_t(bins), 0.0f);
    for (int b = 0; b < bins; ++b) {
        weights[size_t(b)] = used[size_t(b)] ? 1.0f : 0.0f;
        weightVectors[size_t(b / lanes)][size_t(b % lanes)] = weights[size_t(b)];
    }
    const bool someBins = usedCount < bins;
    const Search search { *this, reference, current, top, end, chunks, std::move(weights), usedCount,
        toBytes(someBins ? reference.flatRows(weightVectors) : reference.isFlat()),
        toBytes(someBins ? current.flatRows(weightVectors) : current.isFlat()),
        detailedRows(current, top, end, distinctRowCost), evaluatorFor(chunks, someBins) };

    // Every offset at the stride; tall bands skip every other offset and row, then refine the best few.
    const int stride = band >= 400 ? 2 : 1;
    const size_t offsets = size_t(2 * reach + 1);
    std::vector<std::optional<OffsetStats>> stats(offsets);
    auto at = [&](int dy) -> std::optional<OffsetStats>& { return stats[size_t(dy + reach)]; };
    for (int dy = -reach; dy <= reach; dy += stride)
        at(dy) = search.evaluate(dy, stride);

    std::optional<int> best;
    float bestCost = 0;
    for (int dy = -reach; dy <= reach; ++dy) {
        if (at(dy) && (!best || at(dy)->mean < bestCost)) {
            best = dy;
            bestCost = at(dy)->mean;
        }
    }

    if (best && stride > 1) {
        std::vector<int> ranked;
        for (int dy = -reach; dy <= reach; ++dy) {
            if (at(dy))
                ranked.push_back(dy);
        }
        std::stable_sort(ranked.begin(), ranked.end(), [&](int a, int b) { return at(a)->mean < at(b)->mean; });
        std::vector<int> taken;
        for (int dy : ranked) {
            if (taken.size() == 3)
                break;
            if (std::none_of(taken.begin(), taken.end(), [&](int t) { return std::abs(dy - t) <= exclusionRadius; }))
                taken.push_back(dy);
        }
        for (int p : taken) {
            std::optional<int> kept;
            OffsetStats keptStats;
            for (int dy = std::max(p - stride, -reach); dy <= std::min(p + stride, reach); ++dy) {
                const std::optional<OffsetStats> fine = search.evaluate(dy, 1);
                if (fine && (!kept || fine->mean < keptStats.mean)) {
                    kept = dy;
                    keptStats = *fine;
                }
            }
            if (!kept)
                continue;
            at(*kept) = keptStats;
            if (keptStats.mean < bestCost) {
                best = *kept;
                bestCost = keptStats.mean;
            }
        }
    }

    if (!best)
        return { OffsetRejection::ambiguous, diagnosis, {} };
    // How much the best offset's cost rises one offset off: what a repeat costs where the coarse grid misses it.
    auto rise = [&] {
        float most = 0;
        for (int dy : { *best - 1, *best + 1 }) {
            if (dy < -reach || dy > reach)
                continue;
            if (const std::optional<OffsetStats> fine = search.evaluate(dy, 1))
                most = std::max(most, fine->mean - bestCost);
        }
        return most;
    };
    std::vector<int> candidates = equalCandidates(search, stats, reach, stride, bestCost, exclusionRadius, rise);
    diagnosis.bestOffset = *best;
    diagnosis.bestCost = bestCost;
    diagnosis.sameRows = at(*best)->share;

    std::optional<float> second;
    for (int dy = -reach; dy <= reach; ++dy) {
        if (at(dy) && std::abs(dy - *best) > exclusionRadius && (!second || at(dy)->mean < *second))
            second = at(dy)->mean;
    }
    const float confidence = !second ? 1.0f : (*second > 0 ? 1.0f - bestCost / *second : 0.0f);
    if (bestCost <= maxMatchCost && confidence >= minConfidence)
        return { OffsetEstimate { *best, bestCost, confidence }, diagnosis, std::move(candidates) };

    // Repetitive content (text lines, tables, lists): several offsets cost little, yet only the true one has
    // clearly more rows that are exactly the same.
    std::optional<int> likely;
    for (int dy = -reach; dy <= reach; ++dy) {
        if (at(dy) && (!likely || at(dy)->share > at(*likely)->share))
            likely = dy;
    }
    const OffsetStats candidate = *at(*likely);
    if (candidate.share >= minSameRowsFraction && candidate.same >= minSameRows) {
        float far = 0;
        for (int dy = -reach; dy <= reach; ++dy) {
            if (at(dy) && std::abs(dy - *likely) > exclusionRadius)
                far = std::max(far, at(dy)->share);
        }
        if (candidate.share < 3.0f * far)
            return { OffsetRejection::ambiguous, diagnosis, std::move(candidates) };
        int dy = *likely;
        float cost = candidate.mean;
        if (stride > 1) {
            std::optional<OffsetStats> kept;
            for (int q = std::max(*likely - 2, -reach); q <= std::min(*likely + 2, reach); ++q) {
                const std::optional<OffsetStats> fine = search.evaluate(q, 1);
                if (fine
                    && (!kept || fine->share > kept->share
                        || (fine->share == kept->share && fine->mean < kept->mean))) {
                    kept = fine;
                    dy = q;
                    cost = fine->mean;
                }
            }
        }
        return { OffsetEstimate { dy, cost, 1.0f - far / candidate.share }, diagnosis, std::move(candidates) };
    }

    return { bestCost > maxMatchCost ? OffsetRejection::noMatch : OffsetRejection::ambiguous, diagnosis,
        std::move(candidates) };
}
