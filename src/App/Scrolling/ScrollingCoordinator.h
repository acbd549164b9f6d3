#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

class DiagnosticsModel;

/// The scrolling capture as the rest of the app sees it: its state, the operations the shortcut reaches in each
/// state and the orderly stop before quitting.
/// Stand-in: nothing is stitched yet, so the flow stays idle and says so when asked to start.
class ScrollingCoordinator : public QObject {
    Q_OBJECT
public:
    enum class State { idle, selecting, capturing, finishing };
    Q_ENUM(State)

    explicit ScrollingCoordinator(DiagnosticsModel& diagnostics, QObject* parent = nullptr);

    State state() const { return m_state; }

    /// Answers whether a recording is active; no scrolling capture starts while it answers true.
    std::function<bool()> isRecording = []() { return false; };
    /// Answers whether a still capture is running.
    std::function<bool()> isCapturing = []() { return false; };
    /// The selection overlay shown while selecting; cancelled by the shortcut.
    std::function<void()> cancelSelection;

    void start();
    void finish(const QString& reason);
    QCoro::Task<> prepareForQuit();

    /// Moves the flow to `state`; the flow's own steps call it.
    void setState(State state);

Q_SIGNALS:
    void stateChanged(ScrollingCoordinator::State state);

private:
    DiagnosticsModel& m_diagnostics;
    State m_state = State::idle;
};
