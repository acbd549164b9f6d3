#pragma once

#include "Platform/Media/AssetWriter.h"
#include "Platform/Media/MediaTime.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Media {

/// Pixels of one picture: 4 bytes each, blue, green, red, alpha (opaque), rows from the top without padding.
struct BGRAPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
};

/// One decoded video picture as the decoder gave it. It is turned into pixels only when asked, so pictures that are
/// never shown cost no conversion. Copies share the picture.
class DecodedPicture {
public:
    /// The picture as the decoder holds it.
    class Frame {
    public:
        virtual ~Frame() = default;
        virtual int width() const = 0;
        virtual int height() const = 0;
        virtual BGRAPicture bgra(int width, int height) const = 0;
    };

    explicit DecodedPicture(std::shared_ptr<const Frame> frame, MediaTime presentationTime)
        : m_frame(std::move(frame))
        , m_time(presentationTime)
    {
    }

    const MediaTime& presentationTime() const { return m_time; }
    int width() const { return m_frame->width(); }
    int height() const { return m_frame->height(); }
    /// The picture as BGRA at `width` × `height`: converted at its own size, or scaled (bicubic) to another one.
    BGRAPicture bgra(int width, int height) const { return m_frame->bgra(width, height); }

private:
    std::shared_ptr<const Frame> m_frame;
    MediaTime m_time;
};

class MovieDecoder;

/// Reads the first video track of a movie file, decoding pictures in presentation order. Blocks while reading, so
/// it belongs off the GUI thread; used by one thread at a time.
class MovieReader {
public:
    /// Opens `path` and reads what the container says of its tracks. Throws MediaError: the POSIX domain with the
    /// errno for a file that cannot be opened (ENOENT when nothing is there), the FFmpeg domain for a file that is no
    /// movie or is damaged.
    explicit MovieReader(const QString& path);
    ~MovieReader();
    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;

    bool hasVideo() const;
    /// The video track's stored size in pixels (0 × 0 without video).
    int width() const;
    int height() const;
    /// The movie's length: the container's, else its longest track's.
    MediaTime duration() const;
    int audioTrackCount() const;

    /// Makes the next picture read the one on screen at `time` (the first picture when none is shown by then). Throws
    /// MediaError when the movie cannot be read there, or has no video.
    void seek(const MediaTime& time);
    /// The next picture in presentation order; none after the last one. Throws MediaError for a failed read or
    /// decode, or when the movie has no video.
    std::optional<DecodedPicture> next();

private:
    std::unique_ptr<MovieDecoder> m_decoder;
};

/// The picture on screen at `time`, fitted inside `maxWidth` × `maxHeight` (never enlarged). Throws as MovieReader.
BGRAPicture pictureAt(const QString& path, const MediaTime& time, int maxWidth, int maxHeight);

} // namespace Media
