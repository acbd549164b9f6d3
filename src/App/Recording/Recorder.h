#pragma once

#include "CaptureKit/CaptureOptions.h"
#include "Platform/Async/Clock.h"
#include "RecordingKit/RecordingError.h"
#include "RecordingKit/RecordingPreferences.h"
#include "RecordingKit/RecordingTarget.h"
#include "RecordingKit/VideoFileWriter.h"

#include <QCoroTask>
#include <QMap>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

/// One recording as the recording flow drives it: the engine's ScreenRecorder in the app, a scripted one in the
/// flow's tests. Never reused; GUI thread.
class Recorder {
public:
    /// What a recorder is made from.
    struct Request {
        RecordingTarget target;
        RecordingPreferences preferences;
        CaptureOptions options;
        QUrl url;
        std::optional<QString> microphoneID;
        qint32 ownProcessID = 0;
    };
    /// Makes a recorder; throws RecordingError.
    using Factory = std::function<std::shared_ptr<Recorder>(const Request&)>;

    virtual ~Recorder() = default;

    virtual QUrl url() const = 0;
    virtual QList<VideoFileWriter::AudioSource> audioSources() const = 0;

    /// Receives the engine's diagnostics lines.
    virtual void setLog(std::function<void(const QString&)> log) = 0;
    /// Told once when the recording stops on its own.
    virtual void setOnInterruption(std::function<void(const RecordingError&)> onInterruption) = 0;

    virtual QCoro::Task<> prepare() = 0;
    virtual QCoro::Task<> waitForFirstFrame(Async::Duration limit) = 0;
    virtual QCoro::Task<> begin() = 0;
    virtual QCoro::Task<bool> pause() = 0;
    virtual QCoro::Task<bool> resume() = 0;
    virtual QCoro::Task<> keepOwnWindows(QSet<quint32> windows) = 0;
    virtual QCoro::Task<QMap<VideoFileWriter::AudioSource, VideoFileWriter::AudioArrival>> audioArrival() = 0;
    virtual QCoro::Task<VideoFileWriter::Summary> finish() = 0;
    virtual QCoro::Task<> discard() = 0;

    /// The engine's recorder on the X server, PulseAudio and FFmpeg.
    static std::shared_ptr<Recorder> screenRecorder(const Request& request);
    /// Loads the movie writer's component (FFmpeg, loaded on first use) on a thread of its own, so the first
    /// recording after launch does not wait for it. A component that cannot be loaded is reported by the recording.
    static void prewarm();
};
