#pragma once

#include "ScrollingKit/RowSignatures.h"

#include <QString>

#include <variant>
#include <vector>

/// How far the content moved between two frames: row r of the current frame shows what row r + dy of the
/// reference showed (positive: the page was scrolled forward).
struct OffsetEstimate {
    int dy = 0;
    /// Mean capped row cost at dy.
    float cost = 0;
    /// 0…1.
    float confidence = 0;

    friend bool operator==(const OffsetEstimate&, const OffsetEstimate&) = default;
};

/// Why a frame could not be placed.
enum class OffsetRejection {
    /// The signatures differ in rows or chunks.
    sizeMismatch,
    /// No offset stands out, or there is too little to compare.
    ambiguous,
    /// Even the best offset costs too much.
    noMatch,
    /// A second opinion disagreed (never produced by the estimator itself).
    crossCheckFailed,
};

/// The case name, as log lines print it.
QString caseName(OffsetRejection rejection);

/// Which bins an estimate compares.
struct BinSelection {
    enum class Kind {
        /// The bins flagged in `mask` (every bin when the mask has the wrong length).
        moving,
        all,
        /// The bins that did not stay put at the same rows.
        changed,
    };

    Kind kind = Kind::all;
    std::vector<bool> mask;

    static BinSelection moving(std::vector<bool> mask) { return { Kind::moving, std::move(mask) }; }
    static BinSelection all() { return { Kind::all, {} }; }
    static BinSelection changed() { return { Kind::changed, {} }; }

    friend bool operator==(const BinSelection& a, const BinSelection& b)
    {
        return a.kind == b.kind && (a.kind != Kind::moving || a.mask == b.mask);
    }
};

/// What an estimate saw, for the log.
struct OffsetDiagnosis {
    /// dy of the lowest-cost offset (0 when none).
    int bestOffset = 0;
    float bestCost = 0;
    /// The bins used, one flag a bin.
    std::vector<bool> used;
    /// Share of same rows among detailed rows at the lowest-cost offset.
    float sameRows = 0;
    int movingBins = 0;
    int bins = 0;

    /// "best offset 12 px at cost 0.31, 87% rows the same, 16 of 16 bins moving" (C locale).
    QString description() const;

    friend bool operator==(const OffsetDiagnosis&, const OffsetDiagnosis&) = default;
};

using OffsetResult = std::variant<OffsetEstimate, OffsetRejection>;

/// Finds how far the rows between two frames' static bands moved, by sliding one frame's signatures over the
/// other's at every offset that keeps a minimum overlap. Pure and stateless: every call stands alone.
class RowMatchOffsetEstimator {
public:
    /// Share of the band the two frames must overlap at any offset tried.
    double minOverlapFraction = 0.2;
    /// Floor of the minimum overlap; least compared rows (times the stride) for an offset to count; least non-flat
    /// rows for a zero answer when no bin is in use.
    int minDetailedRows = 8;
    /// Highest mean row cost of an accepted best offset.
    float maxMatchCost = 2.0f;
    /// Lowest confidence of an accepted best offset.
    float minConfidence = 0.5f;
    /// Offsets this close to the best one are not its rivals.
    int exclusionRadius = 4;
    /// Cap of one row's cost in the mean.
    float maxRowCost = 8.0f;
    /// A row costing at most this is the same row.
    float sameRowCost = 1.0f;
    /// Least share of same rows among detailed rows for the fallback.
    float minSameRowsFraction = 0.08f;
    /// Least number of same rows (times the stride) for the fallback.
    int minSameRows = 32;
    /// A row is detailed when its mean difference to the row above or below exceeds this.
    float distinctRowCost = 0.5f;
    /// A bin is still when it stays within the tolerance in at least this share of the band's rows.
    float stillShare = 0.97f;
    /// Largest difference of a bin value that counts as unchanged.
    float stillTolerance = 1.5f;

    struct Estimation {
        OffsetResult result;
        OffsetDiagnosis diagnosis;
        /// The offsets that cost about as little as the best one, each the lowest of its neighbourhood, by
        /// increasing dy: more than one means the rows repeat and the images alone cannot tell where the page is.
        std::vector<int> candidates;
    };

    /// The offset of `current` against `reference` within the band between `top` and `bottom` static rows.
    Estimation estimate(const RowSignatures& reference, const RowSignatures& current, int top, int bottom,
        const BinSelection& selection) const;

    /// The least overlap in rows of a band of `band` rows: max(⌊minOverlapFraction × band⌋, minDetailedRows).
    int minimumOverlap(int band) const;
};
