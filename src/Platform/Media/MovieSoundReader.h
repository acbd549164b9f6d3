#pragma once

#include "Platform/Media/MediaTime.h"

#include <QString>

#include <memory>
#include <vector>

namespace Media {

class SoundDecoder;

/// The sound of every audio track of a movie mixed into one, as interleaved 32-bit float at one rate and channel
/// count, read on from any time. Each track is read through a reader of its own, so tracks stored far apart in the
/// file stay in step. Where a track starts late, has a gap or has ended, it is silent. Blocks while reading, so it
/// belongs off the GUI thread; used by one thread at a time.
class MovieSoundReader {
public:
    /// Opens `path`. Throws MediaError as MovieReader does; a movie without sound opens with no tracks.
    explicit MovieSoundReader(const QString& path, int sampleRate = 48000, int channels = 2);
    ~MovieSoundReader();
    MovieSoundReader(const MovieSoundReader&) = delete;
    MovieSoundReader& operator=(const MovieSoundReader&) = delete;

    int trackCount() const;
    int sampleRate() const { return m_rate; }
    int channels() const { return m_channels; }

    /// Makes the next read start with the sound at `time`. Throws MediaError when a track cannot be read there.
    void seek(const MediaTime& time);
    /// The next `frames` frames (`frames` × channels samples), each sample the sum of the tracks' at that instant,
    /// kept within ±1. Fewer once every track has ended, none after that. A track that fails to decode further is
    /// treated as ended.
    std::vector<float> read(qint64 frames);

private:
    int m_rate;
    int m_channels;
    std::unique_ptr<SoundDecoder> m_decoder;
};

} // namespace Media
