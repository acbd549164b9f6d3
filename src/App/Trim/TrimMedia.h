#pragma once

#include "Platform/Async/Cancellation.h"
#include "PostCaptureKit/PreviewContent.h"
#include "RecordingKit/GIFExport.h"
#include "RecordingKit/VideoTrim.h"

#include <QCoroTask>
#include <QImage>
#include <QUrl>

#include <optional>

class TrimPlayer;

/// What reads, plays and exports the videos of the trim windows. Called on the GUI thread, where every task
/// resumes; the reading and writing run on workers. Failures are thrown by the tasks, as each call says.
/// `SystemTrimMedia` is the real one; the trim coordinator holds its own for as long as it lives.
class TrimMedia {
public:
    /// What opening a video learns before a window is made.
    struct VideoInfo {
        double naturalWidth = 0;
        double naturalHeight = 0;
        Media::MediaTime duration;
    };
    /// The first frame and length of a saved file, for its card.
    struct CardFrame {
        QImage image;
        Media::MediaTime duration = Media::MediaTime::zero();
    };

    virtual ~TrimMedia() = default;

    /// The size of the video's first video track and the duration. Throws when the file is not a movie, is
    /// damaged or has no video track.
    virtual QCoro::Task<VideoInfo> load(QUrl video) = 0;
    /// The player of a new window, which takes it over.
    virtual TrimPlayer* makePlayer(QUrl video) = 0;
    /// Writes `range` of `source` as a new video at `destination`, which must not exist yet.
    virtual QCoro::Task<> exportRange(QUrl source, Media::TimeRange range, QUrl destination) = 0;
    /// Puts `range` of `video` in its place and the whole video in the Trash; `keptURL` is where the part goes
    /// when the Trash refuses.
    virtual QCoro::Task<VideoTrim::Replaced> replace(QUrl video, Media::TimeRange range, QUrl keptURL) = 0;
    /// A GIF of `range` (the whole video when none) at most `maxWidth` pixels wide, written to `output`. Throws
    /// Async::CancellationError once `cancel` is set, with `output` removed.
    virtual QCoro::Task<GIFExport::Summary> exportGIF(QUrl video, std::optional<Media::TimeRange> range, int maxWidth,
        QUrl output, GIFExport::Progress progress, Async::CancellationToken cancel)
        = 0;
    /// The first frame (at most 480 × 480 for a video) and length of a file; a null image when there is none.
    /// Never throws.
    virtual QCoro::Task<CardFrame> cardFrame(QUrl file, PreviewVideo::Kind kind) = 0;
};

/// FFmpeg reading, playing and stream copy, the GIF encoder and the freedesktop Trash.
class SystemTrimMedia : public TrimMedia {
public:
    QCoro::Task<VideoInfo> load(QUrl video) override;
    TrimPlayer* makePlayer(QUrl video) override;
    QCoro::Task<> exportRange(QUrl source, Media::TimeRange range, QUrl destination) override;
    QCoro::Task<VideoTrim::Replaced> replace(QUrl video, Media::TimeRange range, QUrl keptURL) override;
    QCoro::Task<GIFExport::Summary> exportGIF(QUrl video, std::optional<Media::TimeRange> range, int maxWidth,
        QUrl output, GIFExport::Progress progress, Async::CancellationToken cancel) override;
    QCoro::Task<CardFrame> cardFrame(QUrl file, PreviewVideo::Kind kind) override;
};
