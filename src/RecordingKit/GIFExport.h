#pragma once

#include "Platform/Async/Cancellation.h"
#include "Platform/Media/MovieReader.h"
#include "Platform/Media/TimeRange.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/// A time range of a video turned into an animated GIF: sampled at 15 instants per second, each sampled picture
/// scaled to the chosen width and handed to the GIF encoder.
namespace GIFExport {

/// The three GIF sizes, in the order the size menu shows them.
enum class Size { small, medium, large };

const QList<Size>& allSizes();
/// "small", "medium", "large".
QString rawValue(Size size);
/// The size of a raw value; none for any other text.
std::optional<Size> size(const QString& rawValue);
/// The width cap of a size for a video `videoWidth` pixels wide: small at most 480, medium at most 800, large the
/// video's own width.
int maxWidth(Size size, int videoWidth);

/// What an export made.
struct Summary {
    std::int64_t width = 0;
    std::int64_t height = 0;
    /// Image frames written (instants that changed nothing add none).
    std::int64_t frames = 0;
    /// Instants sampled: the GIF's length in fifteenths of a second.
    std::int64_t instants = 0;
    /// The finished file's size, 0 when it could not be read.
    std::int64_t bytes = 0;

    friend bool operator==(const Summary&, const Summary&) = default;
};

/// Called after each instant with the fraction of instants done; from the export's thread.
using Progress = std::function<void(double)>;

/// Renders `range` of `video` (the whole video when none) no wider than `maxWidth` into `output`, which the encoder
/// creates. Blocks. Checks `cancel` once per instant and throws Async::CancellationError then. Throws
/// RecordingError::noFrames for a video without pictures (or whose pictures no GIF can hold), the media layer's
/// and the file system's errors as they are. Once the output exists, every failure removes it first.
Summary exportNow(const QString& video, const std::optional<Media::TimeRange>& range, int maxWidth,
    const QString& output, const Progress& progress, const Async::CancellationToken& cancel);

/// The same off the calling thread.
QCoro::Task<Summary> exportGIF(QUrl video, std::optional<Media::TimeRange> range, int maxWidth, QUrl output,
    Progress progress, Async::CancellationToken cancel);

} // namespace GIFExport

/// The frame source of one GIF export: for every instant, the scaled picture on screen then.
class GIFFrames {
public:
    /// One decoded sample: its presentation time and how to turn it into pixels of a given size.
    struct Sample {
        Media::MediaTime time;
        std::function<Media::BGRAPicture(int width, int height)> picture;
    };
    /// What the frames are read from: the movie's stored size and length, a seek to the sample on screen at a time,
    /// and the samples in order from there (none at the end).
    struct Source {
        int naturalWidth = 0;
        int naturalHeight = 0;
        Media::MediaTime duration;
        std::function<void(const Media::MediaTime&)> seek;
        std::function<std::optional<Sample>()> next;
    };
    /// One instant's picture. `repeats`: the very same sample as the instant before (the picture is the cached one).
    struct Frame {
        std::int64_t index = 0;
        const std::vector<std::uint8_t>* picture = nullptr;
        bool repeats = false;
    };

    /// Opens the video file. Throws as MovieReader, and RecordingError::noFrames without a video track.
    GIFFrames(const QString& video, const std::optional<Media::TimeRange>& range, int maxWidth);
    GIFFrames(Source source, const std::optional<Media::TimeRange>& range, int maxWidth);

    int width() const { return m_width; }
    int height() const { return m_height; }
    std::int64_t count() const { return m_count; }
    const Media::MediaTime& start() const { return m_range.start; }

    /// The next instant; none once all `count` were produced. Throws RecordingError::noFrames when no sample at all
    /// is there to show, and the source's errors.
    std::optional<Frame> next();

    /// Pictures no GIF can hold: a width or height outside 1…65535.
    static constexpr int largestSide = 65535;

private:
    void open(const std::optional<Media::TimeRange>& range, int maxWidth);
    std::optional<Sample> read();

    std::shared_ptr<Media::MovieReader> m_reader;
    Source m_source;
    Media::TimeRange m_range;
    int m_width = 0;
    int m_height = 0;
    std::int64_t m_count = 0;
    std::optional<Sample> m_shown;
    std::optional<Sample> m_pending;
    bool m_ended = false;
    std::vector<std::uint8_t> m_scaled;
    std::optional<Media::MediaTime> m_scaledFrom;
    std::int64_t m_index = 0;
};
