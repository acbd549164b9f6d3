#pragma once

#include "Platform/Async/Clock.h"
#include "Platform/Async/SerialQueue.h"
#include "Platform/Media/AssetWriter.h"
#include "Platform/Media/HostClock.h"
#include "RecordingKit/AudioContinuity.h"
#include "RecordingKit/RecordingError.h"
#include "RecordingKit/RecordingTimeline.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

/// Turns the frames and the sound of one screen recording into one MP4 file: H.264 video and one AAC track per
/// sound source, microphone first. Every operation but the creation and the fixed values runs on the recording's
/// queue, where the screen's frames and the sound arrive too; the recorder reaches it from the GUI thread through
/// the queue. Times are host-clock times (Media::hostTimeNow); the timeline maps them to file times around pauses.
class VideoFileWriter : public std::enable_shared_from_this<VideoFileWriter> {
public:
    /// Whose sound a track holds. Ordered: the microphone's track comes before the system sound's.
    enum class AudioSource { microphone, system };
    static QList<AudioSource> allAudioSources() { return { AudioSource::microphone, AudioSource::system }; }
    /// "microphone", "system".
    static QString rawValue(AudioSource source);

    /// How the video is compressed.
    class Encoding {
    public:
        static Encoding constantQuality(double quality) { return Encoding(true, quality); }
        static Encoding averageBitRate() { return Encoding(false, 0); }

        bool isConstantQuality() const { return m_constantQuality; }
        double quality() const { return m_quality; }
        /// "average bit rate", or "constant quality 0.6".
        QString text() const;

        friend bool operator==(const Encoding& a, const Encoding& b)
        {
            return a.m_constantQuality == b.m_constantQuality && (!a.m_constantQuality || a.m_quality == b.m_quality);
        }

    private:
        Encoding(bool constantQuality, double quality)
            : m_constantQuality(constantQuality)
            , m_quality(quality)
        {
        }
        bool m_constantQuality;
        double m_quality;
    };

    /// The live view of one audio track, for the recording flow's periodic sound log.
    struct AudioArrival {
        double lastLag = 0;
        double maxLag = 0;
        double padded = 0;
        double trimmed = 0;
        double queued = 0;
        QString format;
        std::optional<double> firstSound;
        int rejected = 0;

        friend bool operator==(const AudioArrival&, const AudioArrival&) = default;
    };

    /// One audio track at the end, in seconds of the track.
    struct AudioSummary {
        double seconds = 0;
        double padded = 0;
        double trimmed = 0;
        double lost = 0;
        std::optional<double> lastSound;
        int rejected = 0;

        friend bool operator==(const AudioSummary&, const AudioSummary&) = default;
    };

    /// What became of a leftover index box in the finished file.
    struct LeftoverIndex {
        enum class Kind { notHidden, none, hidden };

        Kind kind = Kind::none;
        /// For notHidden: what went wrong.
        QString error;

        static LeftoverIndex notHidden(QString error) { return LeftoverIndex { Kind::notHidden, std::move(error) }; }
        static LeftoverIndex none() { return LeftoverIndex { Kind::none, {} }; }
        static LeftoverIndex hidden() { return LeftoverIndex { Kind::hidden, {} }; }

        friend bool operator==(const LeftoverIndex&, const LeftoverIndex&) = default;
    };

    /// What went into a finished file.
    struct Summary {
        int frames = 0;
        int dropped = 0;
        /// Position in the file of the first refused frame.
        std::optional<Media::MediaTime> firstDrop;
        /// Recorded time: from the start to the end, less the pauses.
        Media::MediaTime duration;
        Media::MediaTime paused;
        /// One entry per audio track, also for a track that got nothing.
        QMap<AudioSource, AudioSummary> audio;
        LeftoverIndex leftoverIndex;

        friend bool operator==(const Summary&, const Summary&) = default;
    };

    /// The platform pieces a writer works with.
    struct Environment {
        std::shared_ptr<Media::AssetWriterFactory> assetWriters;
        /// The continuous clock of the waits while finishing; its sleeps resume on the queue.
        Async::Clock* clock = &Async::ContinuousClock::shared();
        /// Now on the clock that stamps the samples.
        std::function<Media::MediaTime()> hostNow = &Media::hostTimeNow;
    };

    /// Sets up the writer and its file: at constant quality when asked (falling back, silently, to an average bit
    /// rate when the encoder refuses it), else at the average bit rate. Throws RecordingError.
    static std::shared_ptr<VideoFileWriter> make(const QUrl& url, int width, int height, int frameRate,
        QList<AudioSource> audioSources, Encoding encoding, std::shared_ptr<Async::SerialQueue> queue,
        Environment environment);
    ~VideoFileWriter();

    VideoFileWriter(const VideoFileWriter&) = delete;
    VideoFileWriter& operator=(const VideoFileWriter&) = delete;

    // Fixed at creation; readable from any thread.
    const QUrl& url() const { return m_url; }
    const std::shared_ptr<Async::SerialQueue>& queue() const { return m_queue; }
    const QList<AudioSource>& audioSources() const { return m_audioSources; }
    const Encoding& encoding() const { return m_encoding; }

    // On the queue only.
    int frames() const { return m_frames; }
    int dropped() const { return m_dropped; }
    /// The writer's failure once the file cannot be written any more.
    std::optional<RecordingError> failure() const;
    /// A frame is held from before the start, or at least one frame was written.
    bool hasFrame() const { return m_held.has_value() || m_frames > 0; }
    bool isPaused() const { return m_timeline.isPaused(); }
    const RecordingTimeline& timeline() const { return m_timeline; }
    /// The failure, handed out once.
    std::optional<RecordingError> takeFailure();

    /// A screen frame (its presentation time on the host clock).
    void appendVideo(const Media::VideoSample& sample);
    /// Frames of a changing screen that the stream could not deliver before the one at `time`: dropped, when
    /// they fall in the recording.
    void countUndelivered(int frames, const Media::MediaTime& time);
    /// While the screen stands still no frame comes, and the last picture written only enters the file once the
    /// next one says how long it lasts: a crash would lose everything since the last change. So, every quarter of
    /// a second without a frame, the writer says the last picture still shows (not counted in `frames`). Runs on
    /// its own timer from the start; public for tests.
    void repeatStillPicture();
    /// Starts the movie at `time`, with the newest frame from before as its first picture.
    void start(const Media::MediaTime& time);
    bool pause(const Media::MediaTime& time);
    bool resume(const Media::MediaTime& time);
    /// A buffer of linear PCM sound from `source`.
    void appendAudio(const Media::SampleBuffer& buffer, AudioSource source);
    QMap<AudioSource, AudioArrival> audioArrival() const;
    /// Ends the movie at `time` and completes the file. Throws RecordingError; `noFrames` when there was nothing
    /// to keep (the file is then deleted). A writer that failed after writing frames leaves its file as far as it
    /// was written (it still plays) and throws its failure.
    QCoro::Task<Summary> finish(Media::MediaTime time);
    /// Throws everything away: nothing more is written and the file is deleted.
    void cancel();

private:
    struct Pending {
        enum class Kind { sound, silence };
        Kind kind = Kind::silence;
        Media::SampleBuffer buffer;
        qint64 position = 0;
        qint64 frames = 0;
    };

    struct AudioTrack {
        AudioSource source = AudioSource::microphone;
        /// The asset writer's track index.
        int receiver = 0;
        std::optional<AudioContinuity> continuity;
        std::optional<Media::AudioFormatDescription> format;
        std::deque<Pending> pending;
        qint64 nextFrames = 0;
        qint64 queuedSound = 0;
        qint64 lost = 0;
        std::optional<qint64> lastSoundEnd;
        double lastLag = 0;
        double maxLag = 0;
        std::optional<QString> formatName;
        std::optional<double> firstSound;
        int rejected = 0;

        void adoptFormat(const Media::AudioFormatDescription& description, double rate);
        void changingRate(double rate);
        std::optional<Media::SampleBuffer> nextBuffer(const Media::MediaTime& start);
        /// The first pending piece moves on by what the input just took.
        void advanceFirstPending();
        void shedQueuedSound();
    };

    VideoFileWriter(const QUrl& url, QList<AudioSource> audioSources, std::shared_ptr<Async::SerialQueue> queue,
        Environment environment);
    void setUp(int width, int height, int frameRate, const Encoding& encoding, bool check);

    void appendVideoSample(const Media::VideoSample& sample);
    /// Lays down the recorded parts of the sound in [pts, end) from `from` on.
    void takeSound(int index, const Media::SampleBuffer& buffer, const Media::MediaTime& pts,
        const Media::MediaTime& end, const Media::MediaTime& from);
    void layDown(AudioTrack& track, const Media::SampleBuffer& buffer, qint64 skip, qint64 count, qint64 position);
    void drainTrack(int index);
    void drainAllTracks();
    void startDrainTimer();
    void stopTimers();
    void startStillTimer();
    bool isWriting() const;
    Media::VideoSample retimed(const Media::VideoSample& sample, const Media::MediaTime& time, bool keepDuration) const;

    static QCoro::Task<Summary> finishing(std::shared_ptr<VideoFileWriter> self, Media::MediaTime time);
    static QCoro::Task<> finishTrack(std::shared_ptr<VideoFileWriter> self, int index);
    static std::optional<Media::VideoSample> makeEndMarker(const Media::MediaTime& time);

    QUrl m_url;
    std::shared_ptr<Async::SerialQueue> m_queue;
    QList<AudioSource> m_audioSources;
    Encoding m_encoding = Encoding::averageBitRate();
    Environment m_environment;
    std::unique_ptr<Media::AssetWriter> m_writer;
    QList<AudioTrack> m_tracks;
    RecordingTimeline m_timeline;
    std::optional<Media::VideoSample> m_held;
    std::optional<Media::VideoSample> m_heldInPause;
    struct SoundInPause {
        Media::SampleBuffer buffer;
        AudioSource source;
        Media::MediaTime end;
    };
    /// The last moment of sound that came while paused, for the resume to take what follows it.
    std::deque<SoundInPause> m_soundInPause;
    static inline const Media::MediaTime soundKeptInPause = Media::MediaTime(1, 2);
    /// The file time of the last picture or repeat written, and the time the last picture was stamped with.
    Media::MediaTime m_lastTime = Media::MediaTime::invalid();
    Media::MediaTime m_lastPictureTime = Media::MediaTime::invalid();
    bool m_reportedFailure = false;
    std::optional<Media::MediaTime> m_firstDrop;
    bool m_finishing = false;
    QTimer* m_drainTimer = nullptr;
    QTimer* m_stillTimer = nullptr;
    int m_frames = 0;
    int m_dropped = 0;
};
