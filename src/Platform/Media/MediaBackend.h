#pragma once

#include "Platform/Media/AssetWriter.h"
#include "Platform/Media/MediaTime.h"
#include "Platform/Media/MovieProbe.h"
#include "Platform/Media/MovieReader.h"
#include "Platform/Media/TimeRange.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace Media {

class Backend;

} // namespace Media

/// The way into the component that holds the encoders and decoders (libvantorelle-media.so): the one object that
/// makes everything else of it.
extern "C" Media::Backend* vantorelle_media_backend();

namespace Media {

/// What reads one movie's first video track, for a MovieReader (which documents each call).
class MovieDecoder {
public:
    virtual ~MovieDecoder() = default;

    virtual bool hasVideo() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual MediaTime duration() const = 0;
    virtual int audioTrackCount() const = 0;
    virtual void seek(const MediaTime& time) = 0;
    virtual std::optional<DecodedPicture> next() = 0;
};

/// What mixes a movie's sound, for a MovieSoundReader (which documents each call).
class SoundDecoder {
public:
    virtual ~SoundDecoder() = default;

    virtual int trackCount() const = 0;
    virtual void seek(const MediaTime& time) = 0;
    virtual std::vector<float> read(qint64 frames) = 0;
};

/// The encoders and decoders the public calls of this layer go to; each documents its call there. Each call throws
/// MediaError as that call does.
class Backend {
public:
    virtual ~Backend() = default;

    virtual std::unique_ptr<MovieDecoder> openMovie(const QString& path) = 0;
    virtual std::unique_ptr<SoundDecoder> openSound(const QString& path, int sampleRate, int channels) = 0;
    virtual MovieProbe probe(const ReadAt& read, long long length) = 0;
    virtual void exportTrimmedCopy(const QString& source, const TimeRange& range, const QString& destination) = 0;
    virtual std::shared_ptr<AssetWriterFactory> assetWriterFactory(int encoderThreads) = 0;
};

/// The backend: linked in, or loaded from its component on the first call and kept. Throws MediaError (the POSIX
/// domain, ELIBACC) when the component cannot be loaded; a later call tries again.
Backend& backend();

/// The backend of the component `module` through its entry function `entry`, loaded now. Throws as backend().
Backend& loadBackend(const char* module, const char* entry);

} // namespace Media
