#pragma once

#include "ClipboardKit/ClipboardEntry.h"
#include "ClipboardKit/ClipboardSettings.h"

#include <QSet>
#include <QUuid>

#include <optional>

/// The history's retention policy as the eviction planner needs it.
struct ClipboardLimits {
    /// How many unsaved entries may stay.
    qint64 maximumEntries = 0;
    /// The largest time since an entry was last copied, in seconds; none for no age limit.
    std::optional<double> maximumAge;
    /// The largest total stored size, in bytes; none for no space limit.
    std::optional<qint64> quota;

    ClipboardLimits(qint64 maximumEntries, std::optional<double> maximumAge, std::optional<qint64> quota)
        : maximumEntries(maximumEntries)
        , maximumAge(maximumAge)
        , quota(quota)
    {
    }
    explicit ClipboardLimits(const ClipboardSettings& settings);

    /// The ids of the entries of `entries` (newest first) that have to go at `now`: by age, then by count, then by
    /// space (images first, oldest first). Saved entries are never among them. Touches nothing.
    QSet<QUuid> entriesToDelete(const QList<ClipboardEntry>& entries, ClipboardDate now) const;

    friend bool operator==(const ClipboardLimits&, const ClipboardLimits&) = default;
};
