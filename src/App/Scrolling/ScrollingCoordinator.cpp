#include "App/Scrolling/ScrollingCoordinator.h"

#include "App/Shell/DiagnosticsModel.h"
#include "CoreKit/Log.h"

#include <QCoroSignal>

ScrollingCoordinator::ScrollingCoordinator(DiagnosticsModel& diagnostics, QObject* parent)
    : QObject(parent)
    , m_diagnostics(diagnostics)
{
}

void ScrollingCoordinator::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void ScrollingCoordinator::start()
{
    if (m_state != State::idle || isCapturing() || isRecording())
        return;
    Log::app().info(QStringLiteral("Stand-in: scrolling capture, not started"));
    m_diagnostics.log(QStringLiteral("Scrolling capture: not available in this build"));
}

void ScrollingCoordinator::finish(const QString& reason)
{
    if (m_state != State::capturing)
        return;
    m_diagnostics.log(QStringLiteral("Scrolling capture: finished by %1").arg(reason));
    setState(State::idle);
}

QCoro::Task<> ScrollingCoordinator::prepareForQuit()
{
    if (m_state == State::selecting) {
        if (cancelSelection)
            cancelSelection();
        setState(State::idle);
    }
    if (m_state == State::capturing)
        finish(QStringLiteral("quitting"));
    while (m_state != State::idle) {
        auto changing = qCoro(this, &ScrollingCoordinator::stateChanged);
        co_await changing;
    }
}
