#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace Media {

/// The length of the movie at `path` in seconds: the container's duration, else the longest stream's. Throws
/// MediaError when the file cannot be opened or read as a movie, or gives no duration. Blocks while reading, so it
/// belongs off the GUI thread.
double movieDuration(const QString& path);

/// The first picture of the movie's first video stream, at time zero, scaled down to fit inside `maximumSize`
/// (aspect kept, never enlarged; an empty size keeps it as it is), in QImage::Format_RGB32. Throws MediaError when
/// the file cannot be opened, has no video stream or no picture can be decoded. Blocks while reading.
QImage firstVideoFrame(const QString& path, QSize maximumSize = {});

} // namespace Media
