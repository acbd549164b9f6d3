#pragma once

#include "App/Recording/Recorder.h"
#include "CaptureKit/CaptureOptions.h"
#include "CaptureKit/WindowPicker.h"
#include "OverlayKit/SelectionOverlay.h"
#include "Platform/Async/Clock.h"
#include "Platform/Session/Permission.h"
#include "RecordingKit/RecordingFiles.h"
#include "RecordingKit/RecordingPreferences.h"
#include "RecordingKit/RecordingTarget.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class ScreenActivity;
class ScreenPicking;
class CapturePreferencesStore;
class CountdownPanel;
class DiagnosticsModel;
class MicrophoneList;
class PermissionsModel;
class Pinning;
class PreviewPresenting;
class RecordingAlerts;
class RecordingFramePanel;
class RecordingPreferencesStore;
class RecordingStatusItem;
namespace Input {
class KeyGrabber;
}
namespace Workspace {
class Workspace;
}

/// Drives one screen recording at a time from the first shortcut press to the finished video in the capture
/// folder: the live selection, the countdown, recording with pause and resume, stop, discard or restart, the move
/// into the capture folder and the preview card, with the frame around the area and the tray's Stop item while it
/// records. One instance for the life of the app; GUI thread. The menu and the settings observe `state` and
/// `isPaused`.
class RecordingCoordinator : public QObject {
    Q_OBJECT
public:
    enum class State { idle, selecting, countingDown, recording, finishing };
    Q_ENUM(State)

    /// Why a chosen microphone is not recorded; each carries its display name.
    struct MissingVoice {
        enum class Kind { notConnected, notAllowed };
        Kind kind = Kind::notConnected;
        QString name;

        /// `notConnected("USB Mic")`, as the log prints it.
        QString printed() const;
        friend bool operator==(const MissingVoice&, const MissingVoice&) = default;
    };

    /// What the running recording was set up with.
    struct Setup {
        RecordingTarget target;
        CaptureOptions options;
        std::optional<QString> microphoneID;
        std::optional<MissingVoice> missingVoice;
    };

    /// The seams the flow stands on: the real ones in the app, fakes in tests.
    struct Environment {
        AreaSelecting& overlays;
        PreviewPresenting& preview;
        Workspace::Workspace& applications;
        RecordingAlerts& alerts;
        ScreenPicking& screens;
        RecorderProviding& recorders;
        Async::Clock* clock = &Async::ContinuousClock::shared();
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
        /// The recording shortcut, which cancels the live selection when pressed on it.
        std::function<std::optional<Input::Shortcut>()> shortcut = [] { return std::optional<Input::Shortcut>(); };
        /// Opens the desktop's settings page of a permission (the microphone's, from its alert).
        std::function<void(Permission)> openPermissionSettings = {};
        /// Brings the app to the front.
        std::function<void()> activate = [] {};
        /// For the countdown's global Escape; none: only the panel's own keys.
        Input::KeyGrabber* keys = nullptr;
        qint32 ownProcessID = 0;
    };

    RecordingCoordinator(MicrophoneList& microphones, RecordingPreferencesStore& preferences,
        CapturePreferencesStore& capturePreferences, PermissionsModel& permissions, DiagnosticsModel& diagnostics,
        ScreenActivity& activity, RecordingFiles files, Environment environment, QObject* parent = nullptr);
    ~RecordingCoordinator() override;

    State state() const { return m_state; }
    bool isPaused() const { return m_isPaused; }
    MicrophoneList& microphones() const { return m_microphones; }
    RecordingPreferencesStore& preferences() const { return m_preferences; }

    /// The pin board, whose windows stay visible in recordings; set once after construction.
    Pinning* pins = nullptr;

    /// The record action: idle starts, selecting cancels the overlay, countingDown cancels the countdown panel,
    /// recording stops and keeps the video, finishing does nothing.
    void toggle(const QString& reason);
    /// Pauses a running recording, or resumes a paused one; nothing unless recording and not busy.
    void togglePause(const QString& reason);
    /// Asks whether to throw the running recording away and does so when the user agrees.
    QCoro::Task<> discard(const QString& reason);
    /// Asks whether to start the running recording over on the same area and does so when the user agrees.
    QCoro::Task<> restart(const QString& reason);
    /// The Audio submenu's microphone entry: stores the choice (none: no voice track).
    void setMicrophone(std::optional<MicrophoneChoice> choice);
    /// Once, when the services start: moves the playable recordings an earlier run left behind into the capture
    /// folder and deletes those that do not play, logging what it did and what it left.
    void recoverUnfinishedRecordings();
    /// Cancels a selection or countdown, stops a running recording and returns once its video is finished.
    QCoro::Task<> prepareForQuit();

    /// Moves the flow to `state`; the flow's own steps call it.
    void setState(State state);

    // The flow's steps, public for tests.
    /// The recorded time so far, pauses excluded.
    Async::Duration elapsed() const;
    QCoro::Task<bool> pause(QString reason);
    QCoro::Task<bool> resume(QString reason);
    void stop(const QString& reason, std::optional<RecordingError> error = std::nullopt);
    std::optional<RecordingTarget> makeTarget(const SelectionOverlay::Choice& choice) const;
    const std::optional<Setup>& setup() const { return m_setup; }
    CountdownPanel* countdown() const { return m_countdown.get(); }
    RecordingFramePanel* frame() const { return m_frame.get(); }
    RecordingStatusItem* statusItem() const;
    bool isBusy() const { return m_busy; }

    /// `permissionDenied`, or `system("No space left on device", code: 28)`, a system error by its cause.
    static QString printed(const RecordingError& error);
    /// The summary line of a finished recording.
    static QString summaryLine(const QString& reasonText, const VideoFileWriter::Summary& summary,
        const QString& extension, const QString& sizeText);
    /// Seconds × 1000, rounded half away from zero, and " ms".
    static QString milliseconds(double seconds);
    /// A file size as the summary line gives it ("12 bytes", "980 KB", "2.4 MB").
    static QString byteCountText(qint64 bytes);

Q_SIGNALS:
    void stateChanged(RecordingCoordinator::State state);
    void isPausedChanged(bool paused);

private:
    struct StartedAt {
        QDateTime date;
        Async::Instant instant;
    };
    struct Paused {
        Async::Duration total { 0 };
        std::optional<Async::Instant> since;
    };

    void setPaused(bool paused);
    void start();
    void launchStarting(QCoro::Task<> task);
    /// `task`, with any exception it lets out turned into a recovery of the flow (once the coordinator still exists).
    QCoro::Task<> tracked(QCoro::Task<> task);
    void recoverFromFault(const QString& what);
    QCoro::Task<> selectTarget(QPointF pointer);
    QCoro::Task<> handBackFocus(std::optional<Workspace::RunningApplication> app);
    QCoro::Task<std::pair<std::optional<QString>, std::optional<MissingVoice>>> resolveMicrophone(
        std::optional<MicrophoneChoice> choice);
    QCoro::Task<> setUp(RecordingTarget target, CaptureOptions options,
        std::optional<Workspace::RunningApplication> previousApp);
    static QCoro::Task<std::optional<RecordingError>> prepared(std::shared_ptr<Recorder> recorder);
    /// Lets go of a recorder that is done with, and of the memory it freed.
    void releaseRecorder(std::shared_ptr<Recorder>& recorder);
    void showRecordingUI(const RecordingTarget& target);
    void watchMicrophone(const QString& id);
    QCoro::Task<> ticker(Async::CancellationToken token, quint64 generation);
    QCoro::Task<> logSoundArrival();
    void tearDownRecordingUI();
    QCoro::Task<> confirmDiscardOrRestart(QString reason, bool restart);
    QCoro::Task<> performDiscardOrRestart(
        QString reason, bool restart, std::optional<Workspace::RunningApplication> app);
    QCoro::Task<> returnFocus(std::optional<Workspace::RunningApplication> app);
    QCoro::Task<> finish(std::shared_ptr<Recorder> recorder, StartedAt start, QString reasonText,
        std::optional<RecordingError> error, std::optional<MissingVoice> missingVoice, RecordingTarget target);
    QCoro::Task<std::optional<QUrl>> moveIntoCaptureFolder(QUrl file, QDateTime start);
    QCoro::Task<> showCard(QUrl file, RecordingTarget target);
    void showStoppedNotice(const RecordingError& error, quint32 displayID);
    void showMicrophoneNotice(
        const std::optional<MissingVoice>& missing, const VideoFileWriter::Summary& summary, quint32 displayID);
    void showNotice(const QString& title, const QString& detail, quint32 displayID);
    QCoro::Task<> showFailure(std::exception_ptr error);
    QCoro::Task<> chooseMicrophone(MicrophoneChoice choice);
    QSet<quint32> pinWindows() const;
    QUrl captureFolder() const;
    void log(const QString& line);

    MicrophoneList& m_microphones;
    RecordingPreferencesStore& m_preferences;
    CapturePreferencesStore& m_capturePreferences;
    PermissionsModel& m_permissions;
    DiagnosticsModel& m_diagnostics;
    /// Recording from leaving idle until back; no recording starts while another flow runs.
    ScreenActivity& m_activity;
    RecordingFiles m_files;
    Environment m_env;

    State m_state = State::idle;
    bool m_isPaused = false;
    std::unique_ptr<SelectionOverlay> m_overlay;
    std::unique_ptr<CountdownPanel> m_countdown;
    std::unique_ptr<RecordingFramePanel> m_frame;
    QPointer<RecordingStatusItem> m_statusItem;
    std::shared_ptr<Recorder> m_recorder;
    std::optional<Async::CancellationToken> m_ticker;
    quint64 m_generation = 0;
    std::optional<StartedAt> m_startedAt;
    std::optional<Setup> m_setup;
    Paused m_paused;
    bool m_busy = false;
    bool m_quitting = false;
    std::optional<Async::Instant> m_lastSoundLog;
    QList<VideoFileWriter::AudioSource> m_soundsLogged;
    QMetaObject::Connection m_microphoneObserver;
};
