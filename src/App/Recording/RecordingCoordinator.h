#pragma once

#include "RecordingKit/RecordingFiles.h"
#include "RecordingKit/RecordingPreferences.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

class CapturePreferencesStore;
class DiagnosticsModel;
class Pinning;

/// The screen-recording flow as the rest of the app sees it: its state, the two shortcut operations, the
/// launch-time recovery and the orderly stop before quitting.
/// Stand-in: nothing records yet, so the flow stays idle and says so when asked to start.
class RecordingCoordinator : public QObject {
    Q_OBJECT
public:
    enum class State { idle, selecting, countingDown, recording, finishing };
    Q_ENUM(State)

    RecordingCoordinator(DiagnosticsModel& diagnostics, Pinning& pins, CapturePreferencesStore& capturePreferences,
        RecordingFiles files, QObject* parent = nullptr);

    State state() const { return m_state; }
    bool isPaused() const { return m_paused; }

    /// Answers whether a scrolling capture is active; no recording starts while it answers true.
    std::function<bool()> isScrolling = []() { return false; };
    /// Answers whether a still capture is running; no recording starts while it answers true.
    std::function<bool()> isCapturing = []() { return false; };

    void toggle(const QString& reason);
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
    /// Cancels a selection or countdown, stops a running recording and waits until the flow is idle again.
    QCoro::Task<> prepareForQuit();

    /// Moves the flow to `state`; the flow's own steps call it.
    void setState(State state);

Q_SIGNALS:
    void stateChanged(RecordingCoordinator::State state);

private:
    DiagnosticsModel& m_diagnostics;
    Pinning& m_pins; // the recording's own pins stay visible in what it records
    CapturePreferencesStore& m_capturePreferences;
    RecordingFiles m_files;
    State m_state = State::idle;
    bool m_paused = false;
};
