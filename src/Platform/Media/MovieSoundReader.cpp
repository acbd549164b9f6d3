/*
 * Bounds the requested sound format, opens a backend decoder with it and forwards the later calls
 * to that decoder.
 */
#include "Platform/Media/MovieSoundReader.h"

#include "Platform/Media/MediaBackend.h"

#include <algorithm>

namespace Media {

// The rate and channel count are declared before the decoder, so it is opened with the bounded
// values: 0 channels become 1, 12 become 8.
MovieSoundReader::MovieSoundReader(const QString& path, int sampleRate, int channels)
    : m_rate(std::max(1, sampleRate))
    , m_channels(std::clamp(channels, 1, 8))
    , m_decoder(backend().openSound(path, m_rate, m_channels))
{
}

MovieSoundReader::~MovieSoundReader() = default;

int MovieSoundReader::trackCount() const { return m_decoder->trackCount(); }
void MovieSoundReader::seek(const MediaTime& time) { m_decoder->seek(time); }
std::vector<float> MovieSoundReader::read(qint64 frames) { return m_decoder->read(frames); }

} // namespace Media
