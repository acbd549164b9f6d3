/*
 * Opens a movie afresh for each call and gives either its length or its first picture as an image.
 * A missing or unusable result is thrown as a MediaError, so callers never get a null image or a
 * zero length.
 */
#include "Platform/Media/MovieFrame.h"

#include "Platform/Media/AssetWriter.h"
#include "Platform/Media/MovieReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Media {

double movieDuration(const QString& path)
{
    const double seconds = MovieReader(path).duration().seconds();
    // Negated so that NaN, which an invalid duration reads as, fails as well.
    if (!(seconds > 0) || !std::isfinite(seconds))
        throw MediaError(MediaError::mediaDomain, MediaError::unknown, QStringLiteral("no duration in %1").arg(path));
    return seconds;
}

QImage firstVideoFrame(const QString& path, QSize maximumSize)
{
    MovieReader reader(path);
    if (!reader.hasVideo())
        throw MediaError(MediaError::mediaDomain, MediaError::unknown, QStringLiteral("no video in %1").arg(path));
    const std::optional<DecodedPicture> picture = reader.next();
    if (!picture || picture->width() <= 0 || picture->height() <= 0)
        throw MediaError(MediaError::mediaDomain, MediaError::unknown, QStringLiteral("no picture in %1").arg(path));
    QSize size(picture->width(), picture->height());
    // Extreme shapes can scale to nothing: 4000×10 inside 100×100 gives 100×0, which is raised to
    // 100×1.
    if (!maximumSize.isEmpty() && (size.width() > maximumSize.width() || size.height() > maximumSize.height()))
        size = size.scaled(maximumSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const BGRAPicture pixels = picture->bgra(size.width(), size.height());
    QImage image(pixels.width, pixels.height, QImage::Format_RGB32);
    if (image.isNull())
        throw MediaError(MediaError::mediaDomain, MediaError::unknown, QStringLiteral("out of memory"));
    // On little-endian machines Format_RGB32 stores blue first, so packed BGRA rows copy
    // unchanged.
    for (int y = 0; y < pixels.height; ++y)
        std::memcpy(image.scanLine(y), pixels.bytes.data() + size_t(y) * size_t(pixels.width) * 4,
            size_t(pixels.width) * 4);
    return image;
}

} // namespace Media
