/*
 * Reduces a list of durations to a few order statistics and prints them on one line. The samples
 * are sorted once and every figure is read from that order, so each is a duration taken from the
 * list, with no averaging.
 */
#include "CoreKit/LatencyStats.h"

#include <algorithm>
#include <cmath>

QString formatMilliseconds(Duration duration)
{
    const double ms = static_cast<double>(duration.count()) / 1'000'000.0;
    return QString::asprintf("%.1f ms", ms);
}

std::optional<LatencyStats> LatencyStats::fromSamples(QList<Duration> samples)
{
    if (samples.isEmpty())
        return std::nullopt;
    std::sort(samples.begin(), samples.end());
    LatencyStats stats;
    stats.count = samples.size();
    stats.min = samples.first();
    stats.max = samples.last();
    stats.median = percentile(samples, 0.5);
    stats.p95 = percentile(samples, 0.95);
    return stats;
}

Duration LatencyStats::percentile(const QList<Duration>& sorted, double fraction)
{
    const qint64 n = sorted.size();
    // Ranks count from one, hence the minus one: 12 samples at 0.95 give ceil(11.4) = 12, so index
    // 11.
    qint64 index = static_cast<qint64>(std::ceil(fraction * static_cast<double>(n))) - 1;
    index = std::max<qint64>(std::min<qint64>(index, n - 1), 0);
    return sorted.at(index);
}

QString LatencyStats::summary() const
{
    return QStringLiteral("n=%1 min=%2 median=%3 p95=%4 max=%5")
        .arg(count)
        .arg(formatMilliseconds(min), formatMilliseconds(median), formatMilliseconds(p95), formatMilliseconds(max));
}
