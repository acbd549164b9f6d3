#pragma once

// The recording flow on fakes: a scripted recorder, answering alerts, one display, a fake clock that the test
// moves, and everything else the flow stands on.

#include "App/Common/ScreenActivity.h"
#include "App/Common/DiagnosticsModel.h"
#include "App/Recording/CountdownPanel.h"
#include "App/Recording/Recorder.h"
#include "App/Recording/RecordingAlerts.h"
#include "App/Recording/RecordingChoice.h"
#include "App/Recording/RecordingCoordinator.h"
#include "CaptureKit/CaptureError.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "PermissionsKit/PermissionsModel.h"
#include "Platform/Async/Clock.h"
#include "Platform/Async/FakeClock.h"
#include "Platform/Audio/FakeCaptureDevices.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Input/FakeKeyGrabber.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Session/FakePermissionProvider.h"
#include "Platform/SystemLog/SystemLog.h"
#include "Platform/Workspace/Workspace.h"
#include "RecordingKit/MicrophoneList.h"
#include "RecordingKit/RecordingPreferencesStore.h"
#include "support/CaptureFakes.h"
#include "support/Recorders.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <chrono>

using namespace std::chrono_literals;
using State = RecordingCoordinator::State;
using AudioSource = VideoFileWriter::AudioSource;

/// What the next recorder does, and what the recorders did.
struct RecorderScript {
    std::optional<RecordingError> makeError;
    std::optional<RecordingError> prepareError;
    Gate* prepareGate = nullptr;
    bool pauses = true;
    /// Holds finish() open; without it a finish that needs no thread may end within the stop that began it.
    Gate* finishGate = nullptr;
    std::optional<RecordingError> finishError;
    VideoFileWriter::Summary summary;
    QList<AudioSource> sources;
    QMap<AudioSource, VideoFileWriter::AudioArrival> arrival;
    /// Every call of every recorder, in order ("prepare", "begin", "pause", "discard", …).
    QStringList calls;
    QList<Recorder::Request> requests;
};

class FakeRecorder final : public Recorder {
public:
    FakeRecorder(RecorderScript& script, Request request)
        : m_script(script)
        , m_request(std::move(request))
    {
        QFile file(m_request.url.toLocalFile());
        if (file.open(QIODevice::WriteOnly))
            file.write("a recording");
    }
    std::function<void(const RecordingError&)> interrupt;

    QUrl url() const override { return m_request.url; }
    QList<AudioSource> audioSources() const override { return m_script.sources; }
    void setLog(std::function<void(const QString&)>) override { }
    void setOnInterruption(std::function<void(const RecordingError&)> onInterruption) override
    {
        interrupt = std::move(onInterruption);
    }
    QCoro::Task<> prepare() override
    {
        m_script.calls.append(QStringLiteral("prepare"));
        if (m_script.prepareGate) {
            auto waiting = m_script.prepareGate->wait();
            co_await waiting;
        }
        if (m_script.prepareError)
            throw *m_script.prepareError;
    }
    QCoro::Task<> waitForFirstFrame(Async::Duration) override { co_return; }
    QCoro::Task<> begin() override
    {
        m_script.calls.append(QStringLiteral("begin"));
        co_return;
    }
    QCoro::Task<bool> pause() override
    {
        m_script.calls.append(QStringLiteral("pause"));
        co_return m_script.pauses;
    }
    QCoro::Task<bool> resume() override
    {
        m_script.calls.append(QStringLiteral("resume"));
        co_return m_script.pauses;
    }
    QCoro::Task<> keepOwnWindows(QSet<quint32>) override { co_return; }
    QCoro::Task<QMap<AudioSource, VideoFileWriter::AudioArrival>> audioArrival() override
    {
        // A copy: a member handed to co_return is moved from.
        QMap<AudioSource, VideoFileWriter::AudioArrival> arrival = m_script.arrival;
        co_return arrival;
    }
    QCoro::Task<VideoFileWriter::Summary> finish() override
    {
        m_script.calls.append(QStringLiteral("finish"));
        if (m_script.finishGate) {
            auto waiting = m_script.finishGate->wait();
            co_await waiting;
        }
        if (m_script.finishError)
            throw *m_script.finishError;
        VideoFileWriter::Summary summary = m_script.summary;
        co_return summary;
    }
    QCoro::Task<> discard() override
    {
        m_script.calls.append(QStringLiteral("discard"));
        QFile::remove(m_request.url.toLocalFile());
        co_return;
    }

private:
    RecorderScript& m_script;
    Request m_request;
};

/// Scripted recorders and card pictures; with `real`, the engine's recorders (each request still noted) and its
/// reading of their files.
class ScriptedRecorders final : public RecorderProviding {
public:
    ScriptedRecorders(RecorderScript& script, bool real)
        : m_script(script)
        , m_real(real)
    {
    }

    /// The card is read from the video by FFmpeg, as the app does (the scripted recorder writes no movie).
    bool cardFails = false;
    bool playable = true;
    std::weak_ptr<FakeRecorder> latest;

    std::shared_ptr<Recorder> makeRecorder(const Recorder::Request& request) override
    {
        m_script.requests.append(request);
        if (m_real)
            return m_engine.makeRecorder(request);
        if (m_script.makeError)
            throw *m_script.makeError;
        auto recorder = std::make_shared<FakeRecorder>(m_script, request);
        latest = recorder;
        return recorder;
    }
    void prewarm() override { m_engine.prewarm(); }
    QCoro::Task<CardPicture> readCard(QUrl file) override
    {
        // The scripted recorder's file is no movie: read for real, it is a damaged one.
        if (m_real || cardFails)
            return m_engine.readCard(std::move(file));
        return picture();
    }
    QCoro::Task<bool> isPlayable(QUrl file) override
    {
        if (m_real)
            return m_engine.isPlayable(std::move(file));
        return answer(playable);
    }

private:
    static QCoro::Task<CardPicture> picture()
    {
        QImage image(320, 180, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        co_return CardPicture { image, 12.5 };
    }
    static QCoro::Task<bool> answer(bool value) { co_return value; }

    RecorderScript& m_script;
    bool m_real;
    EngineRecorders m_engine;
};

class FakeRecordingAlerts final : public RecordingAlerts {
public:
    /// Every alert shown: "question discard", "question restart", "microphone", "failure: <text>".
    QStringList shown;
    bool confirms = false;
    bool opensSettings = false;
    QCoro::Task<bool> askDiscardOrRestart(bool restart) override
    {
        shown.append(restart ? QStringLiteral("question restart") : QStringLiteral("question discard"));
        co_return confirms;
    }
    QCoro::Task<bool> showMicrophoneAlert() override
    {
        shown.append(QStringLiteral("microphone"));
        co_return opensSettings;
    }
    QCoro::Task<> showFailure(QString text) override
    {
        shown.append(QStringLiteral("failure: ") + text);
        co_return;
    }
};

/// One display 7 of 1920 × 1080 points at scale 1.
struct RecordingFlow {
    bool isolated = (TestEnvironment::isolate(), true);
    bool real = false;
    SystemLog::ScopedCapture logs;
    Async::FakeClock clock;
    Pasteboard::FakePasteboard pasteboard;
    DiagnosticsModel diagnostics { pasteboard };
    std::shared_ptr<FakePermissionProvider> permissionProvider = [] {
        auto provider = std::make_shared<FakePermissionProvider>();
        provider->setStatus(Permission::screenRecording, PermissionStatus::granted);
        provider->setStatus(Permission::microphone, PermissionStatus::granted);
        return provider;
    }();
    PermissionsModel permissions { permissionProvider };
    Defaults::UserDefaults defaults { TestEnvironment::root() + QStringLiteral("/defaults"), QStringLiteral("test") };
    CapturePreferencesStore capturePreferences { defaults };
    RecordingPreferencesStore recordingPreferences { defaults };
    std::shared_ptr<Audio::FakeCaptureDevices> devices = std::make_shared<Audio::FakeCaptureDevices>();
    MicrophoneList microphones;
    FakeOverlays overlays;
    FakePreview preview;
    Workspace::FakeWorkspace applications;
    FakeRecordingAlerts alerts;
    FakeScreens screens;
    Input::FakeKeyGrabber keys;
    RecordingPins pins;
    RecorderScript script;
    ScriptedRecorders recorders { script, real };
    QList<Permission> settingsOpened;
    QString captures = TestEnvironment::root() + QStringLiteral("/Captures");
    QString recordings = TestEnvironment::root() + QStringLiteral("/Recordings");
    ScreenActivity activity;
    std::unique_ptr<RecordingCoordinator> coordinator;

    /// What a flow runs on: fakes, or some of the session's real parts.
    struct Parts {
        /// The microphones of a real sound server; none: the fake ones.
        std::shared_ptr<Audio::CaptureDevices> sound;
        /// The engine's recorder on the session's X server and sound server, the real displays and the steady
        /// clock (runs then wait in real time); otherwise the scripted recorder, display 7 and the fake clock.
        bool realRecorder = false;
    };

    explicit RecordingFlow(std::shared_ptr<Audio::CaptureDevices> sound = {})
        : RecordingFlow(Parts { std::move(sound) })
    {
    }

    explicit RecordingFlow(Parts parts)
        : real(parts.realRecorder)
        , microphones(parts.sound ? parts.sound : std::shared_ptr<Audio::CaptureDevices>(devices))
    {
        capturePreferences.modify([this](CapturePreferences& p) { p.saveFolder = QUrl::fromLocalFile(captures); });
        screens.pointer = QPointF(100, 100);
        RecordingCoordinator::Environment environment { overlays, preview, applications, alerts, screens, recorders };
        environment.clock = &clock;
        environment.now = [] { return QDateTime(QDate(2026, 3, 1), QTime(9, 41, 7)); };
        environment.openPermissionSettings = [this](Permission p) { settingsOpened.append(p); };
        environment.keys = &keys;
        environment.ownProcessID = applications.ownPID;
        if (real) {
            environment.clock = &Async::ContinuousClock::shared();
            screens.fixedDisplays.reset();
        }
        coordinator = std::make_unique<RecordingCoordinator>(microphones, recordingPreferences, capturePreferences,
            permissions, diagnostics, activity, RecordingFiles { QUrl::fromLocalFile(recordings), CaptureFileNamer {} },
            std::move(environment));
        coordinator->pins = &pins;
        const quint32 display = real ? RecordingChoice::displays().value(0).id : 7;
        overlays.choice = SelectionOverlay::Choice::ofArea(
            { display, QRectF(100, 200, 640, 360), QRectF(100, 200, 640, 360) });
    }

    ~RecordingFlow()
    {
        // Lets every task of the flow end before its objects go.
        if (coordinator && coordinator->state() == State::recording)
            coordinator->stop(QStringLiteral("the test"));
        runUntil([this] { return coordinator->state() == State::idle || coordinator->state() == State::selecting; });
    }

    void setCountdown(RecordingCountdown countdown)
    {
        recordingPreferences.modify([countdown](RecordingPreferences& p) { p.countdown = countdown; });
    }

    /// Moves the fake clock in 10 ms steps until `condition` holds (at most `limit` of clock time); with the real
    /// recorder, waits in real time.
    bool runUntil(const std::function<bool()>& condition, Async::Duration limit = 120s)
    {
        if (real)
            return TestEnvironment::waitUntil(condition, int(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count()));
        const Async::Instant end = clock.now() + limit;
        for (;;) {
            QCoreApplication::processEvents();
            if (condition())
                return true;
            // Some parts run for real whatever the clock (a damaged video's card is read by FFmpeg on another
            // thread): past the clock's limit, they still get real time to end.
            if (clock.now() >= end)
                return TestEnvironment::waitUntil(condition, 30000);
            clock.advance(10ms);
        }
    }
    void run(Async::Duration duration)
    {
        if (real) {
            TestEnvironment::waitUntil([] { return false; }, int(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
            return;
        }
        const Async::Instant end = clock.now() + duration;
        while (clock.now() < end) {
            QCoreApplication::processEvents();
            clock.advance(10ms);
        }
        QCoreApplication::processEvents();
    }

    /// Starts by the shortcut and runs until recording (or until the flow came back to idle).
    void startRecording()
    {
        coordinator->toggle(QStringLiteral("the shortcut"));
        runUntil([this] { return coordinator->state() == State::recording || coordinator->state() == State::idle; });
    }

    QStringList lines() const
    {
        QStringList result;
        for (const QString& line : const_cast<RecordingFlow*>(this)->logs.sink().messages(QStringLiteral("app")))
            if (line.startsWith(QStringLiteral("Recording: ")))
                result.append(line);
        return result;
    }
    QStringList captureFiles() const { return QDir(captures).entryList(QDir::Files); }
    QStringList recordingFiles() const { return QDir(recordings).entryList(QDir::Files); }
};
