/*
 * Forwards MovieReader's calls to the decoder that the media backend opened for the path, so the
 * results and errors are that decoder's. pictureAt runs the whole sequence once with a reader of
 * its own: open, seek, read one picture, convert it at the fitted size.
 */
#include "Platform/Media/MovieReader.h"

#include "Platform/Media/MediaBackend.h"

#include <algorithm>
#include <cmath>

namespace Media {

MovieReader::MovieReader(const QString& path)
    : m_decoder(backend().openMovie(path))
{
}

MovieReader::~MovieReader() = default;

bool MovieReader::hasVideo() const { return m_decoder->hasVideo(); }
int MovieReader::width() const { return m_decoder->width(); }
int MovieReader::height() const { return m_decoder->height(); }
MediaTime MovieReader::duration() const { return m_decoder->duration(); }
int MovieReader::audioTrackCount() const { return m_decoder->audioTrackCount(); }
void MovieReader::seek(const MediaTime& time) { m_decoder->seek(time); }
std::optional<DecodedPicture> MovieReader::next() { return m_decoder->next(); }

BGRAPicture pictureAt(const QString& path, const MediaTime& time, int maxWidth, int maxHeight)
{
    MovieReader reader(path);
    if (!reader.hasVideo())
        throw MediaError(MediaError::mediaDomain, MediaError::unknown, QStringLiteral("no video track"));
    if (time > MediaTime::zero())
        reader.seek(time);
    const std::optional<DecodedPicture> picture = reader.next();
    if (!picture)
        throw MediaError(MediaError::mediaDomain, MediaError::unknown, QStringLiteral("no picture"));
    // The smallest factor wins so that both sides fit, and the 1.0 rules out enlarging: 1920 ×
    // 1080 into 640 × 640 takes 0.333 rather than 0.593 and gives 640 × 360.
    const double fit = std::min({ 1.0, double(maxWidth) / std::max(1, picture->width()),
        double(maxHeight) / std::max(1, picture->height()) });
    // Neither side may vanish: 4000 × 2 fitted into 100 × 100 would round to a height of 0.
    const int width = std::max(1, int(std::lround(picture->width() * fit)));
    const int height = std::max(1, int(std::lround(picture->height() * fit)));
    return picture->bgra(width, height);
}

} // namespace Media
