#pragma once

#include "Platform/Media/TimeRange.h"

#include <QString>

namespace Media {

/// Writes `range` of the movie `source` to a new MP4 file at `destination`: every video and audio track, from the
/// picture on screen at the range's start, with an edit list so that playback starts exactly at the start; the
/// index is put first so that players can start at once. Compressed samples are copied, except that the pictures
/// of an H.264 track from the start up to the next key frame are coded again, so that nothing from before the start
/// is in the file (other codecs are copied from the key frame before the start); coded as the recording was, they
/// share its parameter sets (a video from another encoder gets sets of their own beside its own in the header), so
/// the track decodes from its header alone. `destination` is created exclusively (EEXIST when anything is there, a
/// symbolic link included); whatever of it was written is removed when the export fails. Blocks; throws MediaError.
void exportTrimmedCopy(const QString& source, const TimeRange& range, const QString& destination);

} // namespace Media
