#pragma once

#include "CaptureKit/CaptureOptions.h"
#include "Platform/Async/Clock.h"
#include "RecordingKit/RecordingError.h"
#include "RecordingKit/RecordingPreferences.h"
#include "RecordingKit/RecordingTarget.h"
#include "RecordingKit/VideoFileWriter.h"

#include <QCoroTask>
#include <QImage>
#include <QMap>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

/// One recording as the recording flow drives it: the engine's ScreenRecorder in the app, a scripted one in the
/// flow's tests. Never reused; GUI thread. `RecorderProviding` makes them.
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
};

/// What the recording flow records with and reads its finished videos with: the engine in the app, a script in the
/// flow's tests. GUI thread; the flow holds a reference, so it must outlive the flow.
class RecorderProviding {
public:
    /// The first picture of a finished video and its length, for its card.
    struct CardPicture {
        QImage image;
        double duration = 0;
    };

    virtual ~RecorderProviding() = default;

    /// A recorder for one recording; throws RecordingError.
    virtual std::shared_ptr<Recorder> makeRecorder(const Recorder::Request& request) = 0;
    /// Readies what the recorders load on first use, while the user picks a target. Never fails.
    virtual void prewarm() = 0;
    /// The card's picture and the video's length; throws when the file cannot be read.
    virtual QCoro::Task<CardPicture> readCard(QUrl file) = 0;
    /// A video track and a duration above zero. Never fails.
    virtual QCoro::Task<bool> isPlayable(QUrl file) = 0;
};

/// The engine's recorders on the X server, PulseAudio and FFmpeg, and FFmpeg's reading of what they wrote. Holds no
/// state.
class EngineRecorders final : public RecorderProviding {
public:
    std::shared_ptr<Recorder> makeRecorder(const Recorder::Request& request) override;
    /// Loads the movie writer's component (FFmpeg, loaded on first use) on a thread of its own, so the first
    /// recording after launch does not wait for it, and readies the memory of the recording's first frame. A
    /// component that cannot be loaded is reported by the recording.
    void prewarm() override;
    /// The first picture (at most 480 × 480) and the length, read off the GUI thread.
    QCoro::Task<CardPicture> readCard(QUrl file) override;
    QCoro::Task<bool> isPlayable(QUrl file) override;
};
