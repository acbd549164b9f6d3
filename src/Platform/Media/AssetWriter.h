#pragma once

#include "Platform/Async/ErrorText.h"
#include "Platform/Media/AudioFormat.h"
#include "Platform/Media/MediaTime.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Media {

/// A failure of the media layer, as an error domain and a code.
class MediaError : public std::exception {
public:
    /// errno values (a full disk, a file-size limit, a refused file).
    static inline const QString posixDomain = Async::ErrorDomain::posix;
    /// Codes of the encoding and container library that are no errno.
    static inline const QString ffmpegDomain = Async::ErrorDomain::ffmpeg;
    /// The media layer's own refusals.
    static inline const QString mediaDomain = Async::ErrorDomain::media;
    /// Something was refused without a reason of its own.
    static constexpr int unknown = -11800;

    MediaError(QString domain, int code, QString detail = {});

    const QString& domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString& detail() const { return m_detail; }
    const char* what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const MediaError& a, const MediaError& b)
    {
        return a.m_domain == b.m_domain && a.m_code == b.m_code;
    }

private:
    QString m_domain;
    int m_code;
    QString m_detail;
    std::string m_what;
};

/// A picture in memory: 32-bit pixels, blue, green, red and an unused byte in memory order, rows from the top.
/// Copies share the pixels; `storage` keeps them valid (a shared-memory segment of a screen grab, for instance),
/// so a frame is passed from the screen to the encoder without being copied.
struct PixelBuffer {
    const uchar* data = nullptr;
    qsizetype bytesPerRow = 0;
    int width = 0;
    int height = 0;
    std::shared_ptr<const void> storage;
};

/// One video sample: a picture with its timing, or, without a picture, a marker: one that ends the duration of the
/// sample before it at its presentation time, or one that shows the picture before it once more from then on.
struct VideoSample {
    std::optional<PixelBuffer> pixels;
    /// The presentation time is on the source clock; an invalid duration lets the next sample decide it.
    SampleTiming timing { MediaTime::invalid(), MediaTime::invalid(), MediaTime::invalid() };
    bool endsPreviousSampleDuration = false;
    /// The picture before is still what the screen shows: written again, so that a movie cut short still holds
    /// it (a picture is only written once the next one says how long it lasts).
    bool repeatsPreviousPicture = false;
};

/// How the video is compressed (H.264).
struct VideoSettings {
    enum class RateControl { constantQuality, averageBitRate };

    int width = 0;
    int height = 0;
    int expectedFrameRate = 30;
    RateControl rateControl = RateControl::constantQuality;
    /// 0 … 1, for constantQuality.
    double quality = 0.6;
    /// Bits per second, for averageBitRate.
    qint64 averageBitRate = 0;
    /// The longest stretch of time between two key frames.
    int maxKeyFrameIntervalSeconds = 10;
    /// False: frames are encoded in presentation order (no B-frames).
    bool allowFrameReordering = false;
};

/// How one audio track is compressed (AAC).
struct AudioSettings {
    quint32 formatID = AudioStreamBasicDescription::mpeg4AAC;
    double sampleRate = 48000;
    int channels = 2;
    int bitRate = 160000;
};

struct AssetWriterSettings {
    /// The movie file to create; it must not exist yet.
    QString path;
    /// The longest stretch of the movie held in memory before it is written out as a fragment.
    MediaTime fragmentInterval = MediaTime(1, 1);
    VideoSettings video;
    /// One track each, after the video track, in this order.
    QList<AudioSettings> audio;
};

/// The writer of one MP4 movie: one H.264 video track and AAC audio tracks, written as a fragmented movie so that
/// a file cut short by a crash still plays up to its last fragment. Appends answer at once whether the sample was
/// taken; a sample the writer has no room for is refused, never waited for. Used from one thread at a time.
class AssetWriter {
public:
    enum class Status { unknown, writing, completed, failed, cancelled };

    virtual ~AssetWriter() = default;

    virtual Status status() const = 0;
    /// The failure that ended writing (status failed).
    virtual std::optional<MediaError> error() const = 0;

    /// The source time that becomes the movie's time zero. Samples are taken from then on.
    virtual void startSession(const MediaTime& sourceTime) = 0;
    virtual bool appendVideo(const VideoSample& sample) = 0;
    /// `track` counts the audio tracks from 0.
    virtual bool appendAudio(int track, const SampleBuffer& sample) = 0;
    virtual void markVideoAsFinished() = 0;
    virtual void markAudioAsFinished(int track) = 0;
    /// The source time at which the movie ends; later sound is cut off.
    virtual void endSession(const MediaTime& sourceTime) = 0;
    /// Completes the movie (the rest of its samples, its index, flushed to storage) and then calls `completion`,
    /// on a thread of the writer's own. The status is then completed or failed.
    virtual void finishWriting(std::function<void()> completion) = 0;
    /// Stops writing at once. The file stays as far as it was written; deleting it is the caller's business.
    virtual void cancelWriting() = 0;
};

/// Makes asset writers.
class AssetWriterFactory {
public:
    virtual ~AssetWriterFactory() = default;

    /// One attempt: with `checkSettings`, refuses video settings the encoder cannot apply; creates the file (never
    /// replacing anything: an existing file or a symbolic link in its place is refused), adds the tracks and
    /// starts writing. A file this attempt created is removed again when it fails. Throws MediaError.
    virtual std::unique_ptr<AssetWriter> startWriting(const AssetWriterSettings& settings, bool checkSettings) = 0;
};

/// Writers over FFmpeg: libx264 (veryfast, High profile) and the native AAC encoder, a fragmented MP4 written straight to the
/// file's descriptor, a fragment handed to the kernel as soon as it is cut. `encoderThreads` 0 lets the encoder
/// choose. The settings are checked and the file is created at once; the encoders are opened and the header is
/// written on the writer's own thread, so a failure there (rare: memory, a full disk) shows as the writer failing,
/// with its file removed.
std::shared_ptr<AssetWriterFactory> makeFFmpegAssetWriterFactory(int encoderThreads = 0);

} // namespace Media
