#pragma once

#include "CaptureKit/CaptureOptions.h"
#include "CaptureKit/WindowLevels.h"
#include "Platform/Audio/SoundCapture.h"
#include "Platform/Screen/ScreenSource.h"
#include "Platform/Screen/ScreenStream.h"
#include "RecordingKit/RecordingError.h"
#include "RecordingKit/RecordingPreferences.h"
#include "RecordingKit/RecordingTarget.h"
#include "RecordingKit/VideoFileWriter.h"

#include <QCoroTask>
#include <QSet>
#include <QSize>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

/// The engine's handle on one screen recording: it owns the movie writer and the screen stream (with the sound
/// captures) that feed it, and takes them through a recording's life: prepared while the countdown runs, begun,
/// paused and resumed, keeping the app's pins visible, finished or discarded. Never reused.
///
/// GUI thread; every operation is a coroutine that reaches the writer through the recording's queue. The owner
/// keeps the recorder alive until the operation it runs has finished.
class ScreenRecorder {
public:
    /// What the content filter in force was built from.
    struct FilterKey {
        QSet<qint32> excludedApps;
        QSet<quint32> keptWindows;

        friend bool operator==(const FilterKey&, const FilterKey&) = default;
    };

    /// A content filter and what it was built from.
    struct Filter {
        Screen::ContentFilter filter;
        QSet<qint32> excludedApps;
        QSet<quint32> keptWindows;
    };

    /// The platform a recorder works on: the X server, the sound server and FFmpeg in the app, fakes in tests.
    struct Services {
        /// The displays and windows right now; throws what the screen layer throws.
        std::function<QCoro::Task<Screen::ShareableContent>()> shareableContent;
        std::function<std::unique_ptr<Screen::ScreenStream>(
            const Screen::ContentFilter&, const Screen::StreamConfiguration&, Screen::ScreenStreamOutput*)>
            makeStream;
        std::function<std::unique_ptr<Audio::SoundCapture>(const Audio::SoundCaptureRequest&, Audio::SoundCaptureOutput*)>
            makeSoundCapture;
        /// The recording's serial queue, given its label.
        std::function<std::shared_ptr<Async::SerialQueue>(const QString&)> makeQueue;
        VideoFileWriter::Environment writer;
        WindowLevels levels;

        /// X11, PulseAudio and FFmpeg.
        static Services system();
    };

    /// Sets up the writer for `url` (a fresh temporary file): at constant quality, else at an average bit rate.
    /// Throws RecordingError when neither can be set up.
    ScreenRecorder(const RecordingTarget& target, const RecordingPreferences& preferences,
        const CaptureOptions& options, const QUrl& url, std::optional<QString> microphoneID, qint32 ownProcessID,
        Services services = Services::system());
    ~ScreenRecorder();
    ScreenRecorder(const ScreenRecorder&) = delete;
    ScreenRecorder& operator=(const ScreenRecorder&) = delete;

    const RecordingTarget& target() const { return m_target; }
    QSize videoSize() const { return m_videoSize; }
    const RecordingPreferences& preferences() const { return m_preferences; }
    const std::optional<QString>& microphoneID() const { return m_microphoneID; }
    qint32 ownProcessID() const { return m_ownProcessID; }
    const CaptureOptions& options() const { return m_options; }
    const std::shared_ptr<VideoFileWriter>& writer() const { return m_writer; }
    const QUrl& url() const { return m_writer->url(); }
    const QList<VideoFileWriter::AudioSource>& audioSources() const { return m_writer->audioSources(); }
    const std::optional<FilterKey>& filterKey() const { return m_filterKey; }
    bool isRefreshing() const { return m_isRefreshing; }
    bool hasStream() const { return m_stream != nullptr; }

    /// Told once when the recording stops on its own (the display went away, the file cannot be written).
    std::function<void(const RecordingError&)> onInterruption;
    /// Receives the recorder's diagnostics lines.
    std::function<void(const QString&)> log;

    /// Builds the filter and the stream and starts capture; from then on frames reach the writer, which keeps the
    /// newest until `begin`. Throws RecordingError; the file is deleted when it fails.
    QCoro::Task<> prepare();
    /// Waits until the writer holds a frame, or `timeout` passed.
    QCoro::Task<> waitForFirstFrame(Async::Duration timeout);
    /// The file's time zero is now.
    QCoro::Task<> begin();
    QCoro::Task<bool> pause();
    QCoro::Task<bool> resume();
    /// Lets exactly these windows of the app into the recording (pins).
    QCoro::Task<> keepOwnWindows(QSet<quint32> windows);
    QCoro::Task<QMap<VideoFileWriter::AudioSource, VideoFileWriter::AudioArrival>> audioArrival();
    /// Finishes the file, then stops the stream. Throws RecordingError.
    QCoro::Task<VideoFileWriter::Summary> finish();
    /// Stops the stream and throws the file away.
    QCoro::Task<> discard();
    QCoro::Task<> stopStream();

    // The pieces the stream is built from.
    QCoro::Task<Screen::ShareableContent> shareableContent();
    Filter contentFilter(const Screen::ShareableContent& content, const Screen::Monitor& display) const;
    Screen::StreamConfiguration streamConfiguration() const;
    /// Any failure of the screen layer as a RecordingError: a refused screen is `permissionDenied`, a display that
    /// is gone `displayUnavailable`, anything else the general rule.
    static RecordingError mapStreamError(std::exception_ptr error);

    class StreamOutput;

private:
    struct Relay;

    void interrupt(const RecordingError& error);
    void soundFailed(VideoFileWriter::AudioSource source, const QString& reason);
    void emitLog(const QString& line) const;
    std::optional<Screen::Monitor> display(const Screen::ShareableContent& content) const;
    static QCoro::Task<> stopAll(
        std::shared_ptr<Screen::ScreenStream> stream, std::vector<std::shared_ptr<Audio::SoundCapture>> captures);

    RecordingTarget m_target;
    QSize m_videoSize;
    RecordingPreferences m_preferences;
    std::optional<QString> m_microphoneID;
    qint32 m_ownProcessID;
    CaptureOptions m_options;
    Services m_services;
    std::shared_ptr<VideoFileWriter> m_writer;
    std::shared_ptr<Screen::ScreenStream> m_stream;
    std::vector<std::shared_ptr<Audio::SoundCapture>> m_sound;
    std::shared_ptr<StreamOutput> m_output;
    std::optional<FilterKey> m_filterKey;
    bool m_isRefreshing = false;
    bool m_interrupted = false;
    QStringList m_soundTroubles;
    std::shared_ptr<Relay> m_relay;
};

/// Receives the stream's frames and the sound captures' buffers on their threads and hands them to the writer on
/// its queue; reports a stream that stopped, or a writer that failed, through `interrupted` (any thread).
class ScreenRecorder::StreamOutput final : public Screen::ScreenStreamOutput {
public:
    StreamOutput(std::shared_ptr<VideoFileWriter> writer, std::function<void(const RecordingError&)> interrupted,
        std::function<void(VideoFileWriter::AudioSource, const QString&)> soundFailed);
    ~StreamOutput() override;

    void streamDidOutputScreen(const Screen::ScreenSample& sample) override;
    void streamDidStop(const Screen::ScreenError& error) override;
    /// Where the sound of `source` goes.
    Audio::SoundCaptureOutput* sound(VideoFileWriter::AudioSource source);

    /// A frame worth writing: it has pixels and is complete (or the first of a stream).
    static bool isUsableFrame(const Screen::ScreenSample& sample);

    const std::shared_ptr<VideoFileWriter>& writer() const { return m_writer; }

private:
    class Sound;

    std::shared_ptr<VideoFileWriter> m_writer;
    std::function<void(const RecordingError&)> m_interrupted;
    std::unique_ptr<Sound> m_microphone;
    std::unique_ptr<Sound> m_system;
};
