#pragma once

#include <QObject>

#include <array>

/// Which of the app's flows that read the screen is running: a still capture, a scrolling capture, a recording.
/// Each flow begins here when it leaves its idle state and ends here when it is back; a flow that must not run
/// beside another asks before it starts. Only whether each runs is kept, so a second begin is no new beginning.
/// One instance for the life of the app; GUI thread only.
class ScreenActivity : public QObject {
    Q_OBJECT
public:
    enum class Flow { capturing, scrolling, recording };
    Q_ENUM(Flow)

    explicit ScreenActivity(QObject* parent = nullptr);

    void begin(Flow flow);
    void end(Flow flow);
    bool isRunning(Flow flow) const { return m_running[index(flow)]; }
    /// Whether a flow other than `flow` runs: what keeps `flow` from starting.
    bool isBusyApartFrom(Flow flow) const;

Q_SIGNALS:
    /// Only on a change.
    void runningChanged(ScreenActivity::Flow flow, bool running);

private:
    static std::size_t index(Flow flow) { return std::size_t(flow); }
    void set(Flow flow, bool running);

    std::array<bool, 3> m_running {};
};
