#pragma once

#include "Platform/Media/MediaTime.h"

namespace Media {

/// The clock that stamps every screen frame and every sound buffer of a recording, and the times a recording is
/// started, paused and finished at: CLOCK_MONOTONIC in nanoseconds. One clock for all of them, so that a frame and
/// the sound heard with it carry comparable times.
MediaTime hostTimeNow();

/// A host-clock time in nanoseconds as a media time.
MediaTime hostTime(qint64 nanoseconds);

} // namespace Media
