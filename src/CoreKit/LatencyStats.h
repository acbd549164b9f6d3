#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

using Duration = std::chrono::nanoseconds;

/// "%.1f ms": the duration in milliseconds with one decimal.
QString formatMilliseconds(Duration duration);

/// Count, minimum, nearest-rank median and 95th percentile, and maximum of a list of durations.
struct LatencyStats {
    qint64 count = 0;
    Duration min{0};
    Duration median{0};
    Duration p95{0};
    Duration max{0};

    /// No value for an empty list.
    static std::optional<LatencyStats> fromSamples(QList<Duration> samples);
    /// Nearest rank without interpolation; `sorted` must be ascending and not empty.
    static Duration percentile(const QList<Duration>& sorted, double fraction);
    /// "n=12 min=8.4 ms median=11.0 ms p95=19.7 ms max=21.3 ms"
    QString summary() const;

    friend bool operator==(const LatencyStats&, const LatencyStats&) = default;
};
