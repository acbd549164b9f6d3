#include "App/Recording/RecordingCoordinator.h"

#include "App/Shell/DiagnosticsModel.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "CoreKit/Log.h"
#include "PinKit/Pinning.h"

#include <QCoroSignal>
#include <QPointer>

RecordingCoordinator::RecordingCoordinator(DiagnosticsModel& diagnostics, Pinning& pins,
    CapturePreferencesStore& capturePreferences, RecordingFiles files, QObject* parent)
    : QObject(parent)
    , m_diagnostics(diagnostics)
    , m_pins(pins)
    , m_capturePreferences(capturePreferences)
    , m_files(std::move(files))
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

QCoro::Task<> RecordingCoordinator::discard(const QString& reason)
{
    if (m_state == State::recording)
        toggle(reason);
    co_return;
}

QCoro::Task<> RecordingCoordinator::restart(const QString& reason)
{
    if (m_state == State::recording)
        toggle(reason);
    co_return;
}

void RecordingCoordinator::setMicrophone(std::optional<MicrophoneChoice> choice)
{
    Log::app().info(QStringLiteral("Stand-in: microphone choice not stored"));
    Q_UNUSED(choice);
}

namespace {

QCoro::Task<> recoverLeftovers(QPointer<RecordingCoordinator> coordinator, DiagnosticsModel* diagnostics,
    RecordingFiles files, QUrl captureFolder)
{
    auto recovery = files.recoverLeftovers(captureFolder);
    const RecordingFiles::Leftovers leftovers = co_await recovery;
    if (!coordinator)
        co_return;
    if (!leftovers.kept.isEmpty() || leftovers.deleted > 0)
        diagnostics->log(QStringLiteral("Recording: %1 unfinished recording(s) kept in the capture folder, %2 deleted, "
                                        "they didn't play")
                             .arg(leftovers.kept.size())
                             .arg(leftovers.deleted));
    for (const RecordingFiles::LeftBehind& left : leftovers.left)
        diagnostics->log(QStringLiteral("Recording: left %1 in the recordings folder: %2").arg(left.name, left.reason));
}

} // namespace

void RecordingCoordinator::recoverUnfinishedRecordings()
{
    recoverLeftovers(this, &m_diagnostics, m_files, m_capturePreferences.preferences().captureFolder());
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
