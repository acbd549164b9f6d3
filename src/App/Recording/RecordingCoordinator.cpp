#include "App/Recording/RecordingCoordinator.h"

#include "App/Shell/DiagnosticsModel.h"
#include "CoreKit/Log.h"
#include "PinKit/Pinning.h"

#include <QCoroSignal>

RecordingCoordinator::RecordingCoordinator(DiagnosticsModel& diagnostics, Pinning& pins, QObject* parent)
    : QObject(parent)
    , m_diagnostics(diagnostics)
    , m_pins(pins)
{
}

void RecordingCoordinator::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void RecordingCoordinator::toggle(const QString& reason)
{
    switch (m_state) {
    case State::idle:
        if (isCapturing() || isScrolling())
            return;
        Log::app().info(QStringLiteral("Stand-in: screen recording, not started"));
        m_diagnostics.log(QStringLiteral("Recording: not available in this build (asked by %1)").arg(reason));
        return;
    case State::selecting:
    case State::countingDown:
    case State::recording:
        setState(State::idle);
        return;
    case State::finishing:
        return;
    }
}

void RecordingCoordinator::togglePause(const QString& reason)
{
    if (m_state != State::recording)
        return;
    m_paused = !m_paused;
    m_diagnostics.log(QStringLiteral("Recording: %1 (%2)").arg(m_paused ? QStringLiteral("paused") : QStringLiteral("resumed"), reason));
}

void RecordingCoordinator::recoverUnfinishedRecordings()
{
}

QCoro::Task<> RecordingCoordinator::prepareForQuit()
{
    if (m_state == State::selecting || m_state == State::countingDown)
        setState(State::idle);
    while (m_state != State::idle) {
        auto changing = qCoro(this, &RecordingCoordinator::stateChanged);
        co_await changing;
    }
}
