#pragma once

#include "Platform/Media/TimeRange.h"

#include <QString>

namespace Media {

/// Writes `range` of the movie `source` to a new MP4 file at `destination` by copying its compressed samples,
/// never re-encoding them: every video and audio track, from the key frame at or before the range's start, with an
/// edit list so that playback starts exactly at the start; the index is put first so that players can start at
/// once. `destination` is created exclusively (EEXIST when anything is there, a symbolic link included); whatever
/// of it was written is removed when the export fails. Blocks; throws MediaError.
void exportTrimmedCopy(const QString& source, const TimeRange& range, const QString& destination);

} // namespace Media
