/*
 * Folds a monotonic-clock reading into one nanosecond count over a fixed timescale: 2 s and 5 ns
 * become 2000000005/1000000000.
 */
#include "Platform/Media/HostClock.h"

#include <ctime>

namespace Media {

namespace {
constexpr qint32 nanosecondsPerSecond = 1'000'000'000;
}

MediaTime hostTime(qint64 nanoseconds)
{
    return MediaTime(nanoseconds, nanosecondsPerSecond);
}

MediaTime hostTimeNow()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return hostTime(qint64(ts.tv_sec) * nanosecondsPerSecond + ts.tv_nsec);
}

} // namespace Media
