/*
 * Takes a screen recording from the choice of a target through countdown, recording and saving,
 * and shows the user how it ended. toggle moves a state through idle, selecting, countingDown,
 * recording and finishing: selectTarget passes its target to setUp, which builds the recorder, and
 * stop hands that recorder to finish, which saves the file and returns to idle. Pause, discard and
 * restart act on the running recording and share m_busy, so that their waits don't overlap.
 * m_recorder, m_startedAt, m_paused and m_setup describe that recording and are cleared before the
 * state becomes idle again. Long steps are coroutines, and members can change or the coordinator
 * can go away at a co_await, so state is checked again after many of them.
 */
#include "App/Recording/RecordingCoordinator.h"

#include "App/Common/ScreenActivity.h"
#include "App/Common/DiagnosticsModel.h"
#include "App/Common/FailureText.h"
#include "App/Common/ScreenPicking.h"
#include "App/Recording/CountdownPanel.h"
#include "App/Recording/RecordingAlerts.h"
#include "App/Recording/RecordingChoice.h"
#include "App/Recording/RecordingFramePanel.h"
#include "App/Recording/RecordingStatusItem.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "CaptureKit/ScreenGeometry.h"
#include "CoreKit/Log.h"
#include "PermissionsKit/PermissionsModel.h"
#include "PinKit/Pinning.h"
#include "Platform/Async/ErrorText.h"
#include "Platform/Async/Run.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Memory/FreedMemory.h"
#include "Platform/Workspace/Workspace.h"
#include "PostCaptureKit/PreviewPresenting.h"
#include "RecordingKit/MicrophoneList.h"
#include "RecordingKit/RecordingPreferencesStore.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>

#include <chrono>
#include <cmath>

using namespace std::chrono_literals;
using AudioSource = VideoFileWriter::AudioSource;
using RecordingChoice::oneDecimal;

namespace {

// Looks the string up under the fixed context "RecordingCoordinator", which has to match the
// context in the translation files. Without a translation Qt gives back the source text.
QString text(const char* source)
{
    return QCoreApplication::translate("RecordingCoordinator", source);
}

// Passed to the RecordingChoice helpers that build the selection log lines. It is log text, so it
// isn't translated.
const QString recordingFlowName = QStringLiteral("Recording");

// Keeps the fraction: a duration of 1500 ms gives 1.5, where a cast to whole seconds would give 1.
double seconds(Async::Duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

} // namespace

// The form used in the log: a missing microphone named Desk gives notConnected("Desk"). Both
// values go into one arg call, so a percent sign and digit inside the device name isn't taken for
// a placeholder.
QString RecordingCoordinator::MissingVoice::printed() const
{
    return QStringLiteral("%1(\"%2\")")
        .arg(kind == Kind::notConnected ? QStringLiteral("notConnected") : QStringLiteral("notAllowed"), name);
}

// Starts nothing by itself. Recording begins with toggle, and files left by an earlier run are
// handled when recoverUnfinishedRecordings is called.
RecordingCoordinator::RecordingCoordinator(MicrophoneList& microphones, RecordingPreferencesStore& preferences,
    CapturePreferencesStore& capturePreferences, PermissionsModel& permissions, DiagnosticsModel& diagnostics,
    ScreenActivity& activity, RecordingFiles files, Environment environment, QObject* parent)
    : QObject(parent)
    , m_microphones(microphones)
    , m_preferences(preferences)
    , m_capturePreferences(capturePreferences)
    , m_permissions(permissions)
    , m_diagnostics(diagnostics)
    , m_activity(activity)
    , m_files(std::move(files))
    , m_env(std::move(environment))
{
}

RecordingCoordinator::~RecordingCoordinator()
{
    // Ends the ticker's one-second sleep early, so its coroutine doesn't linger until the next
    // tick.
    if (m_ticker)
        m_ticker->cancel();
    QObject::disconnect(m_microphoneObserver);
    // The item was made without a parent, so it has to be deleted by hand. This is a direct
    // delete, unlike the deferred one in tearDownRecordingUI, which may run inside the item's own
    // click.
    if (m_statusItem)
        delete m_statusItem.data();
}

RecordingStatusItem* RecordingCoordinator::statusItem() const
{
    return m_statusItem.data();
}

// MARK: - State

void RecordingCoordinator::setState(State state)
{
    // Setting the same state again emits nothing, so prepareForQuit, which waits for stateChanged,
    // wakes only for real changes.
    if (m_state == state)
        return;
    m_state = state;
    // begin is called on each move between two states that aren't idle, so it repeats within one
    // recording, while end comes once, on the return to idle.
    if (state == State::idle)
        m_activity.end(ScreenActivity::Flow::recording);
    else
        m_activity.begin(ScreenActivity::Flow::recording);
    // Emitted last, so a slot that reads the state or the screen activity finds both up to date.
    Q_EMIT stateChanged(state);
}

// Changes just the flag and tells listeners such as the menu's pause item. The time spent paused
// is kept in m_paused, which callers update themselves.
void RecordingCoordinator::setPaused(bool paused)
{
    if (m_isPaused == paused)
        return;
    m_isPaused = paused;
    Q_EMIT isPausedChanged(paused);
}

void RecordingCoordinator::log(const QString& line)
{
    m_diagnostics.log(line);
}

// With no pin collection set, the empty set means that no windows of the app are asked to be
// included in the capture.
QSet<quint32> RecordingCoordinator::pinWindows() const
{
    return pins ? pins->windowNumbers() : QSet<quint32>();
}

QUrl RecordingCoordinator::captureFolder() const
{
    return m_capturePreferences.preferences().captureFolder();
}

// Recorded time without the pauses, and zero before the start. Started at 0 s, with 5 s of earlier
// pauses and a pause running since 22 s, a call at 30 s gives 30 - 5 - 8 = 17 s. A second later it
// is still 17, because the running pause grows as fast as the clock.
Async::Duration RecordingCoordinator::elapsed() const
{
    if (!m_startedAt)
        return Async::Duration(0);
    // Read once and used for both subtractions. Two readings would differ slightly and make the
    // time creep while paused.
    const Async::Instant now = m_env.clock->now();
    Async::Duration result = (now - m_startedAt->instant) - m_paused.total;
    if (m_paused.since)
        result -= now - *m_paused.since;
    return result;
}

// MARK: - Entry points

void RecordingCoordinator::toggle(const QString& reason)
{
    // One command serves as start, cancel and stop, depending on how far the flow has come.
    switch (m_state) {
    case State::idle:
        // Refused without a word while another capture runs.
        if (m_activity.isBusyApartFrom(ScreenActivity::Flow::recording))
            return;
        start();
        return;
    // Cancelling just closes the overlay. selectTarget is waiting for its result and is what sets
    // the state back to idle. While the windows are still being read there is no overlay, and the
    // command does nothing.
    case State::selecting:
        if (m_overlay)
            m_overlay->cancel();
        return;
    // setUp waits for the panel's answer and then discards the recorder it has prepared. With a
    // countdown of 0, or once the panel is gone, there is nothing to cancel here.
    case State::countingDown:
        if (m_countdown)
            m_countdown->cancel();
        return;
    case State::recording:
        stop(reason);
        return;
    // The file is being saved or discarded, so the command is ignored until the flow has moved on.
    case State::finishing:
        return;
    }
}

void RecordingCoordinator::togglePause(const QString& reason)
{
    // A pause, a resume or an open discard or restart question holds m_busy, and a second command
    // during it is dropped, not queued.
    if (m_state != State::recording || m_busy)
        return;
    // The coordinator and the reason are passed as parameters, not captured. A coroutine copies
    // its parameters into its own frame, while captures live in the lambda object, which is gone
    // once this statement ends. The wrapper also drops the bool that resume returns.
    if (m_isPaused)
        Async::spawn(Log::app(), QStringLiteral("Recording resume"), [](RecordingCoordinator* self, QString reason) -> QCoro::Task<> {
            auto resuming = self->resume(reason);
            co_await resuming;
        }(this, reason));
    else
        Async::spawn(Log::app(), QStringLiteral("Recording pause"), [](RecordingCoordinator* self, QString reason) -> QCoro::Task<> {
            auto pausing = self->pause(reason);
            co_await pausing;
        }(this, reason));
}

// Finishes when the question has been answered and the answer carried out, not when the question
// appears.
QCoro::Task<> RecordingCoordinator::discard(const QString& reason)
{
    auto asking = confirmDiscardOrRestart(reason, false);
    co_await asking;
}

// Shares the whole path with discard. The flag changes the question asked and, after the recording
// is thrown away, leads into setUp with the same target.
QCoro::Task<> RecordingCoordinator::restart(const QString& reason)
{
    auto asking = confirmDiscardOrRestart(reason, true);
    co_await asking;
}

void RecordingCoordinator::setMicrophone(std::optional<MicrophoneChoice> choice)
{
    // Choosing no microphone needs no permission, so it is stored at once.
    if (!choice) {
        m_preferences.modify([](RecordingPreferences& p) { p.microphone = std::nullopt; });
        return;
    }
    Async::spawn(Log::app(), QStringLiteral("Microphone choice"), chooseMicrophone(*choice));
}

// Stores a microphone only once its use is granted. Whether the device is connected is left to
// resolveMicrophone, which looks when a recording is set up.
QCoro::Task<> RecordingCoordinator::chooseMicrophone(MicrophoneChoice choice)
{
    m_permissions.refresh();
    if (m_permissions.status(Permission::microphone) == PermissionStatus::notDetermined) {
        auto asking = m_permissions.request(Permission::microphone);
        co_await asking;
        // The status is read again from a fresh state, so that the answer just given counts and
        // not the one from before the question.
        m_permissions.refresh();
    }
    const PermissionStatus status = m_permissions.status(Permission::microphone);
    if (status != PermissionStatus::granted) {
        log(QStringLiteral("Recording: microphone chosen, permission %1; left on None").arg(status.name()));
        // Also clears a microphone stored earlier, so the setting shows None and later recordings
        // don't try one that isn't allowed.
        m_preferences.modify([](RecordingPreferences& p) { p.microphone = std::nullopt; });
        auto alerting = m_env.alerts.showMicrophoneAlert();
        // A true answer means the user wants the settings page. Without a function to open it, the
        // wish is just noted in the log.
        if (co_await alerting) {
            if (m_env.openPermissionSettings)
                m_env.openPermissionSettings(Permission::microphone);
            else
                Log::app().notice(QStringLiteral("No settings page to open for the microphone"));
        }
        co_return;
    }
    m_preferences.modify([&choice](RecordingPreferences& p) { p.microphone = choice; });
    log(QStringLiteral("Recording: microphone chosen"));
}

namespace {

// A free function with its own copies of the file helper and folder, so it can run on after the
// coordinator is gone. The diagnostics pointer is plain and is used only after the coordinator was
// seen to be alive.
QCoro::Task<> recoverLeftovers(QPointer<RecordingCoordinator> coordinator, DiagnosticsModel* diagnostics,
    RecordingFiles files, QUrl captureFolder)
{
    auto recovery = files.recoverLeftovers(captureFolder);
    const RecordingFiles::Leftovers leftovers = co_await recovery;
    if (!coordinator)
        co_return;
    // Nothing found means nothing logged, so an ordinary launch adds no line.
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
    Async::spawn(Log::app(), QStringLiteral("Recovering recordings"),
        recoverLeftovers(this, &m_diagnostics, m_files, captureFolder()));
}

QCoro::Task<> RecordingCoordinator::prepareForQuit()
{
    // Acts on whatever the flow has become after each change: a restart's set-up or a begin that comes after the
    // call is still cancelled or stopped, and the answer comes only once nothing is left running.
    QPointer<RecordingCoordinator> self(this);
    // selectTarget looks at this flag after reading the windows and gives up before it puts an
    // overlay on the screen.
    m_quitting = true;
    // One pass handles one step of the flow. A running recording, for example, is told to stop in
    // the first pass, and the wait below then lasts until finishing has become idle.
    while (self && m_state != State::idle) {
        switch (m_state) {
        case State::selecting:
            if (m_overlay)
                m_overlay->cancel();
            break;
        case State::countingDown:
            if (m_countdown)
                m_countdown->cancel();
            break;
        case State::recording:
            stop(QStringLiteral("quitting"));
            break;
        // Finishing needs no push: it ends by itself, and the wait below picks up its next change.
        case State::idle:
        case State::finishing:
            break;
        }
        // A cancel may have brought the flow to idle within the call. Waiting for the signal then
        // would hang, as that change has already been announced.
        if (m_state == State::idle)
            break;
        auto changing = qCoro(this, &RecordingCoordinator::stateChanged);
        co_await changing;
        // The step that changed the state finishes first (a countdown panel comes right after its state).
        QTimer settle;
        settle.setSingleShot(true);
        auto settling = qCoro(&settle, &QTimer::timeout);
        settle.start(0);
        co_await settling;
    }
    // Clears the flag so that, if the app goes on running, later recordings can open their overlay
    // again.
    if (self)
        m_quitting = false;
}

// MARK: - Task bookkeeping

void RecordingCoordinator::launchStarting(QCoro::Task<> task)
{
    Async::spawn(Log::app(), QStringLiteral("Recording start"), tracked(std::move(task)));
}

// Runs a part of the flow and turns an exception that escapes it into a call of recoverFromFault.
// It wraps the start, the finish and the set-up of a restart.
QCoro::Task<> RecordingCoordinator::tracked(QCoro::Task<> task)
{
    QPointer<RecordingCoordinator> self(this);
    std::exception_ptr fault;
    try {
        co_await task;
    } catch (...) {
        // Kept until after the try, so that the coordinator is checked first. If it is gone,
        // nothing is left to recover and the fault is dropped.
        fault = std::current_exception();
    }
    if (!self)
        co_return;
    if (fault)
        recoverFromFault(Async::errorText(fault));
}

void RecordingCoordinator::recoverFromFault(const QString& what)
{
    // Nothing the flow calls is expected to throw past it; if it does, the flow must not stay stuck in a state
    // that refuses every later recording.
    Log::app().error(QStringLiteral("Recording flow failed: %1").arg(what));
    if (m_state == State::recording || m_state == State::finishing)
        return;
    tearDownRecordingUI();
    m_overlay.reset();
    m_countdown.reset();
    if (m_recorder)
        Async::spawn(Log::app(), QStringLiteral("Recording discard"), m_recorder->discard());
    m_recorder.reset();
    m_startedAt.reset();
    m_setup.reset();
    m_paused = {};
    setPaused(false);
    setState(State::idle);
}

// MARK: - Starting

void RecordingCoordinator::start()
{
    // The user may have changed the permission in the system settings since the last look.
    m_permissions.refresh();
    if (m_permissions.status(Permission::screenRecording) != PermissionStatus::granted) {
        // Just asks for the permission and stays idle. The user has to give the command again once
        // it is granted.
        Async::spawn(Log::app(), QStringLiteral("Screen permission"), m_env.screens.requestScreenPermission());
        return;
    }
    // Set before the task is launched, so a second command that comes while the windows are being
    // read is taken as a cancel and doesn't start another selection.
    setState(State::selecting);
    m_env.recorders.prewarm();
    // Without a known pointer position the overlay gets the origin of the screen space.
    const QPointF pointer = m_env.screens.pointerLocation().value_or(QPointF(0, 0));
    launchStarting(selectTarget(pointer));
}

QCoro::Task<> RecordingCoordinator::selectTarget(QPointF pointer)
{
    // Read once here and passed on to setUp, so the selection and the recording follow the same
    // options even if the preferences change in between.
    CaptureOptions options = m_capturePreferences.preferences().captureOptions();
    options.includedOwnWindows = pinWindows();
    auto reading = RecordingChoice::readWindows(m_env.screens, options);
    const RecordingChoice::Windows windows = co_await reading;
    // The state goes back to idle before the message appears, so an open alert doesn't block the
    // next recording.
    if (windows.failure) {
        setState(State::idle);
        auto answering = RecordingChoice::answerFailure(
            windows.failure, m_env.screens, [this](std::exception_ptr failure) { return showFailure(failure); });
        co_await answering;
        co_return;
    }
    if (m_quitting) {
        // Asked to quit before the overlay was up: no overlay that waits for a choice nobody will make.
        setState(State::idle);
        co_return;
    }

    m_overlay = m_env.overlays.makeOverlay(SelectionOverlay::Mode::record,
        text("Select an area, a window or a screen to record"),
        text("Drag to select an area, or click a window. Return records the whole screen, Escape cancels."), pointer);
    // Handed over when the overlay is made, so it is the shortcut that applies at this moment.
    m_overlay->setCancelShortcut(m_env.shortcut());
    m_overlay->showLive(windows.picker);
    log(RecordingChoice::liveSelectionLine(recordingFlowName, m_env.screens.displays().size(), windows.picker.windows.size()));
    auto choosing = m_overlay->result();
    const std::optional<SelectionOverlay::Choice> choice = co_await choosing;
    // The end reason and the app that was in front belong to the overlay, so both are read before
    // it is destroyed below.
    const std::optional<SelectionOverlay::EndReason> reason = m_overlay->endReason();
    const std::optional<Workspace::RunningApplication> previous = m_overlay->previousApp();
    m_overlay.reset();
    log(RecordingChoice::selectionClosedLine(recordingFlowName, reason));

    // Empty when the selection was cancelled, and also when the chosen display is no longer in the
    // list. Both end quietly in idle.
    const std::optional<RecordingTarget> target = choice ? makeTarget(*choice) : std::nullopt;
    if (!target) {
        setState(State::idle);
        co_return;
    }
    log(RecordingChoice::chosenLine(recordingFlowName, *choice, target->pixelRect, target->displayID));
    auto settingUp = setUp(*target, options, previous);
    co_await settingUp;
}

// Turns the user's choice into a target with the frame and scale of its display. The display list
// is read afresh, because one can be unplugged while the overlay is open.
std::optional<RecordingTarget> RecordingCoordinator::makeTarget(const SelectionOverlay::Choice& choice) const
{
    const QList<RecordingTarget::Display> displays = m_env.screens.displays();
    switch (choice.kind) {
    case SelectionOverlay::Choice::Kind::area:
        if (const auto display = RecordingChoice::display(displays, choice.area.displayID))
            return RecordingTarget::forSelection(display->id, choice.area.pixelRect, display->frame, display->scale);
        return std::nullopt;
    // The other two kinds name a display by its ID. For a window, forWindow gets its frame and the
    // whole list of displays instead.
    case SelectionOverlay::Choice::Kind::window:
        return RecordingTarget::forWindow(displays, choice.window.frame);
    case SelectionOverlay::Choice::Kind::display:
        if (const auto display = RecordingChoice::display(displays, choice.displayID))
            return RecordingTarget::wholeDisplay(display->id, display->frame, display->scale);
        return std::nullopt;
    }
    return std::nullopt;
}

// Waits until another app has the focus back. There is nothing to hand over when no app is known,
// when it is this app itself or when it has quit in the meantime.
QCoro::Task<> RecordingCoordinator::handBackFocus(std::optional<Workspace::RunningApplication> app)
{
    Workspace::Workspace& applications = m_env.applications;
    if (!app || app->processID == applications.ownProcessID() || applications.isTerminated(*app))
        co_return;
    Async::Clock& clock = *m_env.clock;
    auto handing = RecordingChoice::handBackFocus(applications, clock, app);
    co_await handing;
    // Another 50 ms pass after the hand-over. If this sleep fails, the recording goes on without
    // it, so the exception stops here.
    try {
        auto sleeping = clock.sleep(50ms);
        co_await sleeping;
    } catch (...) {
    }
}

// At most one half of the pair is filled: the ID to record from, or why there will be no voice.
// Both are empty when no microphone was chosen. A missing voice doesn't stop the recording; it is
// logged and told to the user afterwards.
QCoro::Task<std::pair<std::optional<QString>, std::optional<RecordingCoordinator::MissingVoice>>>
RecordingCoordinator::resolveMicrophone(std::optional<MicrophoneChoice> choice)
{
    using Result = std::pair<std::optional<QString>, std::optional<MissingVoice>>;
    if (!choice)
        co_return Result {};
    m_permissions.refresh();
    if (m_permissions.status(Permission::microphone) == PermissionStatus::notDetermined) {
        auto asking = m_permissions.request(Permission::microphone);
        co_await asking;
        m_permissions.refresh();
    }
    // Permission is looked at before the connection, so a microphone that is both forbidden and
    // unplugged is reported as notAllowed.
    if (m_permissions.status(Permission::microphone) != PermissionStatus::granted)
        co_return Result { std::nullopt, MissingVoice { MissingVoice::Kind::notAllowed, choice->name } };
    if (m_microphones.isConnected(choice->id))
        co_return Result { choice->id, std::nullopt };
    co_return Result { std::nullopt, MissingVoice { MissingVoice::Kind::notConnected, choice->name } };
}

// Turns an exception of prepare into a value. setUp starts this before the countdown and reads the
// result after it, so an early failure waits in the task meanwhile. The shared pointer is taken by
// value and keeps the recorder alive for that time.
QCoro::Task<std::optional<RecordingError>> RecordingCoordinator::prepared(std::shared_ptr<Recorder> recorder)
{
    try {
        auto preparing = recorder->prepare();
        co_await preparing;
    } catch (...) {
        co_return RecordingError::from(std::current_exception());
    }
    co_return std::nullopt;
}

// Runs for a first start and again for a restart. The order matters: focus, microphone, recorder,
// countdown, and then the recording itself. A path that gives up returns the state to idle, and
// once a recorder was set up it is discarded first.
QCoro::Task<> RecordingCoordinator::setUp(
    RecordingTarget target, CaptureOptions options, std::optional<Workspace::RunningApplication> previousApp)
{
    // Done first, so the user's app is in front again by the time the countdown and the recording
    // begin.
    auto handing = handBackFocus(previousApp);
    co_await handing;

    const RecordingPreferences preferences = m_preferences.preferences();
    auto resolving = resolveMicrophone(preferences.microphone);
    const auto [microphoneID, missingVoice] = co_await resolving;
    if (missingVoice)
        log(QStringLiteral("Recording: no voice, %1").arg(missingVoice->printed()));

    std::shared_ptr<Recorder> recorder;
    std::exception_ptr failure;
    try {
        Recorder::Request request;
        request.target = target;
        request.preferences = preferences;
        request.options = options;
        // Read again, as pins may have been added or closed since the selection, above all when a
        // recording is restarted with its old options.
        request.options.includedOwnWindows = pinWindows();
        // Inside the try, so a temporary file that can't be made ends in the same alert as a
        // recorder that can't be built.
        request.url = m_files.makeTemporaryFile();
        request.microphoneID = microphoneID;
        request.ownProcessID = m_env.ownProcessID;
        recorder = m_env.recorders.makeRecorder(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // A null recorder counts as a failure too and gets a general error, since no exception tells
    // the cause.
    if (failure || !recorder) {
        setState(State::idle);
        auto alerting = showFailure(failure ? failure : std::make_exception_ptr(RecordingError::avFoundationUnknownError()));
        co_await alerting;
        co_return;
    }
    QPointer<RecordingCoordinator> self(this);
    // Both handlers hold a guarded pointer to the coordinator, because the recorder is shared and
    // can outlive it. They don't hold the recorder itself, which would then keep itself alive.
    recorder->setLog([self](const QString& line) {
        if (self)
            self->log(line);
    });
    recorder->setOnInterruption([self](const RecordingError& error) {
        if (self)
            self->stop(QStringLiteral("an interruption"), error);
    });
    m_recorder = recorder;
    setState(State::countingDown);

    // The stream is built while the countdown runs.
    auto preparation = prepared(recorder);
    // A value of 0 skips the panel, and completed stays true, so the flow goes straight on to wait
    // for the preparation.
    const int countdownSeconds = preferences.countdown.rawValue();
    bool completed = true;
    if (countdownSeconds > 0) {
        m_countdown = std::make_unique<CountdownPanel>(
            ScreenGeometry::globalRect(target.pixelRect, target.displayFrame, target.scale), *m_env.clock,
            m_env.keys);
        auto counting = m_countdown->run(countdownSeconds);
        completed = co_await counting;
        m_countdown.reset();
    }
    // Awaited after a cancelled countdown as well, so discard doesn't run while prepare is still
    // at work on the same recorder.
    std::optional<RecordingError> prepareError = co_await preparation;

    // Looked at before the cancel, so a failed preparation is reported even if the user also
    // cancelled the countdown.
    if (prepareError) {
        // The stream may have come up before the failure, and the file may exist: neither is left behind.
        auto discarding = recorder->discard();
        co_await discarding;
        // The member is cleared only if it still holds this recorder, since it could have changed
        // during the wait.
        if (m_recorder == recorder)
            m_recorder.reset();
        setState(State::idle);
        // A refused screen permission leads to the system's request, which helps the user further
        // than a failure message would.
        if (prepareError->kind() == RecordingError::Case::permissionDenied) {
            auto asking = m_env.screens.requestScreenPermission();
            co_await asking;
        } else {
            auto alerting = showFailure(std::make_exception_ptr(*prepareError));
            co_await alerting;
        }
        co_return;
    }
    if (!completed) {
        // The discard is finished before the state becomes idle, so a new recording can't start
        // while this one is still being cleared away.
        auto discarding = recorder->discard();
        co_await discarding;
        if (m_recorder == recorder)
            m_recorder.reset();
        setState(State::idle);
        log(QStringLiteral("Recording: cancelled during the countdown"));
        co_return;
    }

    auto waiting = recorder->waitForFirstFrame(1s);
    co_await waiting;
    auto beginning = recorder->begin();
    co_await beginning;

    // Two clocks on purpose: the date goes to the file step as the start of the recording, while
    // the instant is what elapsed measures from, so a changed system time doesn't alter the length
    // shown.
    m_startedAt = StartedAt { m_env.now(), m_env.clock->now() };
    m_paused = {};
    setPaused(false);
    // Kept for later: a restart reuses the target and options, and the end of the recording needs
    // the missing voice and the display. It has to be set before showRecordingUI, which reads the
    // microphone from it.
    m_setup = Setup { target, options, microphoneID, missingVoice };
    setState(State::recording);
    showRecordingUI(target);
    log(QStringLiteral("Recording: started, countdown %1 s").arg(countdownSeconds));
}

// MARK: - While recording

void RecordingCoordinator::showRecordingUI(const RecordingTarget& target)
{
    // A frame marks the recorded part of the screen, so a whole-display recording gets none.
    if (!target.isWholeDisplay())
        m_frame = std::make_unique<RecordingFramePanel>(
            ScreenGeometry::globalRect(target.pixelRect, target.displayFrame, target.scale));

    QPointer<RecordingCoordinator> self(this);
    // A click on the item stops directly. The menu entry below goes through toggle, which ends in
    // the same stop while recording.
    m_statusItem = new RecordingStatusItem(text("Stop Recording"), [self]() {
        if (self)
            self->stop(QStringLiteral("the Stop item"));
    });
    // The menu's four recording items, so that the item never appears without a menu.
    if (QMenu* menu = m_statusItem->menu()) {
        QAction* stopItem = menu->addAction(text("Stop Recording"));
        stopItem->setObjectName(QStringLiteral("stopRecording"));
        connect(stopItem, &QAction::triggered, this, [self]() {
            if (self)
                self->toggle(QStringLiteral("the menu"));
        });
        QAction* pauseItem = menu->addAction(m_isPaused ? text("Resume Recording") : text("Pause Recording"));
        pauseItem->setObjectName(QStringLiteral("pauseRecording"));
        connect(pauseItem, &QAction::triggered, this, [self]() {
            if (self)
                self->togglePause(QStringLiteral("the menu"));
        });
        // The menu item is the receiver, so Qt drops the connection when the item is destroyed and
        // the lambda can't reach a deleted one.
        connect(this, &RecordingCoordinator::isPausedChanged, pauseItem, [pauseItem](bool paused) {
            pauseItem->setText(paused ? text("Resume Recording") : text("Pause Recording"));
        });
        QAction* restartItem = menu->addAction(text("Restart Recording\u2026"));
        restartItem->setObjectName(QStringLiteral("restartRecording"));
        connect(restartItem, &QAction::triggered, this, [self]() {
            if (self)
                Async::spawn(Log::app(), QStringLiteral("Recording restart"), self->restart(QStringLiteral("the menu")));
        });
        QAction* discardItem = menu->addAction(text("Discard Recording\u2026"));
        discardItem->setObjectName(QStringLiteral("discardRecording"));
        connect(discardItem, &QAction::triggered, this, [self]() {
            if (self)
                Async::spawn(Log::app(), QStringLiteral("Recording discard"), self->discard(QStringLiteral("the menu")));
        });
    }

    // The one-minute sound summaries count from here, so the first is due after 60 s. The list of
    // logged sources is emptied too, so this recording reports their first arrival afresh.
    m_lastSoundLog = m_env.clock->now();
    m_soundsLogged.clear();
    if (m_setup && m_setup->microphoneID)
        watchMicrophone(*m_setup->microphoneID);

    // The member and the ticker hold the same token, and cancelling through m_ticker ends the
    // ticker's sleep.
    const Async::CancellationToken token;
    m_ticker = token;
    // The new number tells this ticker apart from that of an earlier recording, which may still be
    // on its way out.
    Async::spawn(Log::app(), QStringLiteral("Recording ticker"), ticker(token, ++m_generation));
}

void RecordingCoordinator::watchMicrophone(const QString& id)
{
    // The sound server reports a source that went away as a change of its list; each time the recorded one is
    // there no longer, it was disconnected.
    auto present = std::make_shared<bool>(true);
    // The list can change for other devices as well, so the last known presence is compared.
    // Logging happens on the step from present to absent: the sequence present, absent, absent,
    // present, absent gives two lines. The recording goes on.
    m_microphoneObserver = connect(&m_microphones, &MicrophoneList::microphonesChanged, this, [this, id, present]() {
        const bool now = m_microphones.contains(id);
        if (*present && !now)
            log(QStringLiteral("Recording: the microphone was disconnected after %1 s").arg(oneDecimal(seconds(elapsed()))));
        *present = now;
    });
}

// Once a second, refreshes the status item, tells the recorder which pin windows to keep and logs
// the sound. It ends when cancelled or when the recording is gone.
QCoro::Task<> RecordingCoordinator::ticker(Async::CancellationToken token, quint64 generation)
{
    QPointer<RecordingCoordinator> self(this);
    for (;;) {
        if (token.isCancelled())
            co_return;
        bool woken = false;
        try {
            auto sleeping = m_env.clock->sleep(1s, token);
            co_await sleeping;
        } catch (const Async::CancellationError&) {
            woken = true;
        }
        if (!self || !m_startedAt)
            co_return;
        // A tick woken by the tear-down would reach a recorder that is being finished or discarded.
        if (woken && (m_state != State::recording || generation != m_generation))
            co_return;
        if (m_statusItem)
            m_statusItem->update(elapsed(), m_isPaused);
        // The local copy keeps the recorder alive during the wait, even if m_recorder is reset
        // meanwhile. Passing the windows on each tick lets pins opened during the recording count
        // within about a second.
        if (std::shared_ptr<Recorder> recorder = m_recorder) {
            auto keeping = recorder->keepOwnWindows(pinWindows());
            co_await keeping;
            if (!self)
                co_return;
        }
        auto logging = logSoundArrival();
        co_await logging;
        if (!self)
            co_return;
    }
}

// Takes seconds and rounds to the nearest millisecond: 0.0347 gives "35 ms".
QString RecordingCoordinator::milliseconds(double seconds)
{
    return QStringLiteral("%1 ms").arg(std::lround(seconds * 1000));
}

// Called by the ticker and writes two kinds of line: one for a source the first time it is
// reported, and a summary of the sources once a minute.
QCoro::Task<> RecordingCoordinator::logSoundArrival()
{
    std::shared_ptr<Recorder> recorder = m_recorder;
    if (!recorder)
        co_return;
    const QList<AudioSource> sources = recorder->audioSources();
    if (sources.isEmpty())
        co_return;
    QPointer<RecordingCoordinator> self(this);
    // Once all sources have been logged, the recorder isn't asked for this part again. Until then
    // it is asked on each tick, and sources already noted are skipped.
    if (m_soundsLogged.size() < sources.size()) {
        auto asking = recorder->audioArrival();
        const auto arrival = co_await asking;
        if (!self)
            co_return;
        for (auto it = arrival.begin(); it != arrival.end(); ++it) {
            if (m_soundsLogged.contains(it.key()))
                continue;
            m_soundsLogged.append(it.key());
            const VideoFileWriter::AudioArrival& a = it.value();
            QString line = QStringLiteral("Recording: %1 sound arrives as %2, %3 late, %4")
                               .arg(VideoFileWriter::rawValue(it.key()), a.format, milliseconds(a.lastLag),
                                   a.firstSound ? QStringLiteral("the first at %1 from the start").arg(milliseconds(*a.firstSound))
                                                : QStringLiteral("none kept yet"));
            if (a.rejected > 0)
                line += QStringLiteral(", %1 buffer(s) left out").arg(a.rejected);
            log(line);
        }
    }
    // Measured on the clock and not with elapsed, so summaries keep coming during a pause.
    if (m_lastSoundLog && m_env.clock->now() - *m_lastSoundLog >= 60s) {
        // Moved on before the wait and counted from now, so a late tick pushes the next summary
        // back and doesn't cause two close together.
        m_lastSoundLog = m_env.clock->now();
        auto summarizing = recorder->audioArrival();
        const auto latest = co_await summarizing;
        if (!self || latest.isEmpty())
            co_return;
        QStringList parts;
        for (auto it = latest.begin(); it != latest.end(); ++it) {
            const VideoFileWriter::AudioArrival& a = it.value();
            QString part = QStringLiteral("%1 arrives %2 late (at most %3), silence put in %4, overlap left out %5, waiting %6")
                               .arg(VideoFileWriter::rawValue(it.key()), milliseconds(a.lastLag), milliseconds(a.maxLag),
                                   milliseconds(a.padded), milliseconds(a.trimmed), milliseconds(a.queued));
            if (a.rejected >= 1)
                part += QStringLiteral(", %1 buffer(s) left out").arg(a.rejected);
            parts.append(part);
        }
        // Cut to whole seconds, not rounded: 61.9 s is logged as 61.
        const long long whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed()).count();
        log(QStringLiteral("Recording: sound after %1 s, %2").arg(whole).arg(parts.join(QStringLiteral("; "))));
    }
}

// Returns true if the recorder did pause. A call in the wrong state, or while another such step
// holds m_busy, returns false and changes nothing.
QCoro::Task<bool> RecordingCoordinator::pause(QString reason)
{
    if (m_state != State::recording || m_isPaused || !m_recorder || m_busy)
        co_return false;
    std::shared_ptr<Recorder> recorder = m_recorder;
    QPointer<RecordingCoordinator> self(this);
    m_busy = true;
    auto pausing = recorder->pause();
    const bool paused = co_await pausing;
    if (!self)
        co_return paused;
    if (paused) {
        setPaused(true);
        // Counted from the moment the recorder has answered, so the time it needed to pause still
        // counts as recorded. From here on elapsed stands still.
        m_paused.since = m_env.clock->now();
        if (m_statusItem)
            m_statusItem->update(elapsed(), true);
        log(QStringLiteral("Recording: paused by %1 after %2 s").arg(reason, oneDecimal(seconds(elapsed()))));
    }
    m_busy = false;
    co_return paused;
}

// The counterpart of pause, with the same refusals. If the recorder doesn't resume, the flag and
// the pause clock stay as they are and the recording remains paused.
QCoro::Task<bool> RecordingCoordinator::resume(QString reason)
{
    if (m_state != State::recording || !m_isPaused || !m_recorder || m_busy)
        co_return false;
    std::shared_ptr<Recorder> recorder = m_recorder;
    QPointer<RecordingCoordinator> self(this);
    m_busy = true;
    auto resuming = recorder->resume();
    const bool resumed = co_await resuming;
    if (!self)
        co_return resumed;
    if (resumed) {
        // The finished pause moves into the total before its start is cleared: paused at 22 s and
        // resumed at 30 s adds 8 s. Clearing first would lose it, and elapsed would jump ahead by
        // that much.
        if (m_paused.since)
            m_paused.total += m_env.clock->now() - *m_paused.since;
        m_paused.since.reset();
        setPaused(false);
        if (m_statusItem)
            m_statusItem->update(elapsed(), false);
        log(QStringLiteral("Recording: resumed by %1 after %2 s, %3 s paused in all")
                .arg(reason, oneDecimal(seconds(elapsed())), oneDecimal(seconds(m_paused.total))));
    }
    m_busy = false;
    co_return resumed;
}

// MARK: - Stopping

QString RecordingCoordinator::printed(const RecordingError& error)
{
    // Names for the log, not for the user, who gets the wording of FailureText.
    switch (error.kind()) {
    case RecordingError::Case::system:
        return QStringLiteral("system(\"%1\", code: %2)").arg(Async::systemCause(error.domain(), error.code())).arg(error.code());
    case RecordingError::Case::permissionDenied:
        return QStringLiteral("permissionDenied");
    case RecordingError::Case::displayUnavailable:
        return QStringLiteral("displayUnavailable");
    case RecordingError::Case::noFrames:
        return QStringLiteral("noFrames");
    }
    return {};
}

void RecordingCoordinator::stop(const QString& reason, std::optional<RecordingError> error)
{
    // Makes repeated stops harmless: the first one sets finishing, and a click or interruption
    // that follows finds the state changed and returns.
    if (m_state != State::recording || !m_recorder || !m_startedAt)
        return;
    // An interruption adds its cause, for example "an interruption (noFrames)".
    const QString reasonText = error ? QStringLiteral("%1 (%2)").arg(reason, printed(*error)) : reason;
    // Changed before the tear-down, because cancelling the ticker wakes it, and it must then see
    // that the recording is over.
    setState(State::finishing);
    tearDownRecordingUI();
    // Copied out and passed by value, so finish doesn't depend on m_setup during its waits.
    const std::optional<MissingVoice> missingVoice = m_setup ? m_setup->missingVoice : std::nullopt;
    const RecordingTarget target = m_setup ? m_setup->target : RecordingTarget {};
    Async::spawn(Log::app(), QStringLiteral("Recording finish"),
        tracked(finish(m_recorder, *m_startedAt, reasonText, error, missingVoice, target)));
}

void RecordingCoordinator::tearDownRecordingUI()
{
    // Every part is checked before it is taken down, so this can also run when the recording
    // display was only partly built or not at all.
    if (m_ticker) {
        m_ticker->cancel();
        m_ticker.reset();
    }
    QObject::disconnect(m_microphoneObserver);
    m_microphoneObserver = {};
    if (m_frame) {
        m_frame->orderOut();
        m_frame.reset();
    }
    if (m_statusItem) {
        // Possibly inside its own click: gone once the event is over.
        m_statusItem->remove();
        m_statusItem->deleteLater();
        m_statusItem = nullptr;
    }
}

// Pauses the recording while the question is open, so the time spent answering isn't recorded.
// Declining puts back the focus and, if this call paused it, the recording too.
QCoro::Task<> RecordingCoordinator::confirmDiscardOrRestart(QString reason, bool restart)
{
    if (m_state != State::recording || m_busy)
        co_return;
    QPointer<RecordingCoordinator> self(this);
    // Read before the alert appears, since the alert may take the focus and the app in front would
    // then no longer be the user's.
    const std::optional<Workspace::RunningApplication> front = m_env.applications.frontmostApplication();
    const bool wasPaused = m_isPaused;
    if (!wasPaused) {
        auto pausing = pause(QStringLiteral("the question"));
        co_await pausing;
        if (!self)
            co_return;
    }
    // Set after the pause, which would refuse to run while busy. It keeps pause commands and a
    // second question away while this one is open.
    m_busy = true;
    auto asking = m_env.alerts.askDiscardOrRestart(restart);
    const bool confirmed = co_await asking;
    if (!self)
        co_return;
    // Cleared before the resume further down, which also refuses while busy.
    m_busy = false;
    // stop doesn't look at m_busy, so the recording can have ended while the question was open.
    // The answer then has nothing to act on.
    if (m_state != State::recording)
        co_return;
    if (confirmed) {
        auto performing = performDiscardOrRestart(reason, restart, front);
        co_await performing;
        co_return;
    }
    log(QStringLiteral("Recording: %1 declined").arg(restart ? QStringLiteral("restart") : QStringLiteral("discard")));
    // The focus goes back before recording resumes, so the change of windows falls into the pause.
    auto returning = returnFocus(front);
    co_await returning;
    if (!self)
        co_return;
    if (!wasPaused) {
        auto resuming = resume(QStringLiteral("the question"));
        co_await resuming;
    }
}

// The alert took the focus, so the app is activated first and then waited for. The same tests as
// in handBackFocus come first, because activating this app or one that has quit would be of no
// use.
QCoro::Task<> RecordingCoordinator::returnFocus(std::optional<Workspace::RunningApplication> app)
{
    if (!app || app->processID == m_env.applications.ownProcessID() || m_env.applications.isTerminated(*app))
        co_return;
    m_env.applications.activate(*app);
    auto handing = handBackFocus(app);
    co_await handing;
}

QCoro::Task<> RecordingCoordinator::performDiscardOrRestart(
    QString reason, bool restart, std::optional<Workspace::RunningApplication> app)
{
    if (m_state != State::recording || !m_recorder || !m_setup)
        co_return;
    QPointer<RecordingCoordinator> self(this);
    // Set before the discard so that other commands are ignored meanwhile. On a restart it stays
    // like this until setUp starts the countdown, so the flow isn't idle in between and no other
    // capture can slip in.
    setState(State::finishing);
    // Taken before the discard, whose waiting time would otherwise be added, and before
    // m_startedAt is cleared, which would make it 0.
    const QString elapsedText = oneDecimal(seconds(elapsed()));
    tearDownRecordingUI();
    std::shared_ptr<Recorder> recorder = m_recorder;
    auto discarding = recorder->discard();
    co_await discarding;
    if (!self)
        co_return;
    // The member goes first: releaseRecorder gives memory back only when m_recorder is empty.
    m_recorder.reset();
    releaseRecorder(recorder);
    m_startedAt.reset();
    setPaused(false);
    m_paused = {};
    log(QStringLiteral("Recording: discarded by %1 after %2 s%3; no file kept")
            .arg(reason, elapsedText, restart ? QStringLiteral(", restarting") : QString()));
    if (!restart) {
        m_setup.reset();
        setState(State::idle);
        co_return;
    }
    // A copy, because setUp writes a new m_setup at its end. The target and options are reused,
    // while setUp reads the preferences again, so a microphone changed meanwhile applies to the
    // new recording.
    const Setup setup = *m_setup;
    auto returning = returnFocus(app);
    co_await returning;
    if (!self)
        co_return;
    auto settingUp = tracked(setUp(setup.target, setup.options, app));
    co_await settingUp;
}

// Saves the recording and tells the user how it ended. A good finish is moved, shown and perhaps
// followed by a notice. After a failed one, the file is still kept if it plays. Where nothing can
// be kept, the user sees an alert.
QCoro::Task<> RecordingCoordinator::finish(std::shared_ptr<Recorder> recorder, StartedAt start, QString reasonText,
    std::optional<RecordingError> error, std::optional<MissingVoice> missingVoice, RecordingTarget target)
{
    QPointer<RecordingCoordinator> self(this);
    const QUrl url = recorder->url();
    std::optional<VideoFileWriter::Summary> summary;
    std::optional<RecordingError> finishError;
    try {
        auto finishing = recorder->finish();
        summary = co_await finishing;
    } catch (...) {
        finishError = RecordingError::from(std::current_exception());
    }
    if (!self)
        co_return;
    // Shared by the ways out. The idle state comes last, so listeners to stateChanged, a waiting
    // quit among them, find the old recording cleared and its recorder released.
    auto reset = [this, &recorder]() {
        m_recorder.reset();
        m_startedAt.reset();
        setPaused(false);
        m_paused = {};
        m_setup.reset();
        releaseRecorder(recorder);
        setState(State::idle);
    };

    if (summary) {
        auto moving = moveIntoCaptureFolder(url, start.date);
        const std::optional<QUrl> moved = co_await moving;
        if (!self)
            co_return;
        // The move has already shown its own alert, so there is nothing more to report.
        if (!moved) {
            reset();
            co_return;
        }
        const QFileInfo info(Files::localPath(*moved));
        const QString sizeText = info.exists() ? byteCountText(info.size()) : QStringLiteral("?");
        log(summaryLine(reasonText, *summary, info.suffix(), sizeText));
        auto showing = showCard(*moved, target);
        co_await showing;
        if (!self)
            co_return;
        // A recording that ended by an error gets the notice about that, and the microphone isn't
        // mentioned. One notice at most is shown.
        if (!error)
            showMicrophoneNotice(missingVoice, *summary, target.displayID);
        else
            showStoppedNotice(*error, target.displayID);
        // The state stays finishing until the card and the notice have been handed over, so a quit
        // waits for them as well.
        reset();
        co_return;
    }

    // Without a summary, finish must have thrown, so the error is set here.
    const RecordingError& e = *finishError;
    // A failed finish can still leave a file with most of the recording in it, so the file itself
    // is tested before it is given up.
    auto checking = m_env.recorders.isPlayable(url);
    const bool playable = co_await checking;
    if (!self)
        co_return;
    std::optional<QUrl> moved;
    if (playable) {
        auto moving = moveIntoCaptureFolder(url, start.date);
        moved = co_await moving;
        if (!self)
            co_return;
    }
    if (!moved) {
        // The file stays in the recordings folder; the next launch deletes it when it does not play.
        log(QStringLiteral("Recording: stopped by %1, nothing kept: %2").arg(reasonText, printed(e)));
        auto alerting = showFailure(std::make_exception_ptr(e));
        co_await alerting;
        if (self)
            reset();
        co_return;
    }
    log(QStringLiteral("Recording: stopped by %1, %2; kept what was written").arg(reasonText, printed(e)));
    auto showing = showCard(*moved, target);
    co_await showing;
    if (!self)
        co_return;
    // The interruption that caused the stop comes before the error of finishing, which may be just
    // its consequence.
    showStoppedNotice(error ? *error : e, target.displayID);
    reset();
}

// Takes the caller's pointer by reference in order to empty it. The recorder has to be gone before
// memory is returned, and while m_recorder holds another one this is skipped.
void RecordingCoordinator::releaseRecorder(std::shared_ptr<Recorder>& recorder)
{
    recorder.reset();
    // A recording's pictures, encoder and card decoder were freed on their own threads, whose allocator arenas
    // would keep tens of megabytes mapped for the life of the app.
    if (!m_recorder)
        Memory::returnFreedMemory();
}

// Decimal units, with a thousand bytes to the KB: 999 gives "999 bytes", 1500 gives "2 KB" by
// rounding, and 12345678 gives "12.3 MB".
QString RecordingCoordinator::byteCountText(qint64 bytes)
{
    if (bytes < 1000)
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1000 * 1000)
        return QStringLiteral("%1 KB").arg(std::lround(bytes / 1000.0));
    const char* units[] = { "MB", "GB", "TB" };
    double value = bytes / 1e6;
    int unit = 0;
    // 2500000000 bytes start as 2500 MB and become 2.5 GB after one step. The limit of 2 keeps the
    // index inside the table, so very large sizes stay in TB.
    while (value >= 1000 && unit < 2) {
        value /= 1000;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(QString::asprintf("%.1f", value), QLatin1String(units[unit]));
}

// Builds one log line from the writer's counts, leaving out parts that have nothing to tell. A
// short silent recording might read: stopped by the menu after 12.3 s, 369 frame(s), 0 dropped;
// saved mp4 file, 4.2 MB.
QString RecordingCoordinator::summaryLine(const QString& reasonText, const VideoFileWriter::Summary& summary,
    const QString& extension, const QString& sizeText)
{
    QString line = QStringLiteral("Recording: stopped by %1 after %2 s").arg(reasonText, oneDecimal(summary.duration.seconds()));
    if (summary.paused.seconds() > 0)
        line += QStringLiteral(" (%1 s paused left out)").arg(oneDecimal(summary.paused.seconds()));
    line += QStringLiteral(", %1 frame(s), %2 dropped").arg(summary.frames).arg(summary.dropped);
    if (summary.firstDrop)
        line += QStringLiteral(" (the first after %1 s)").arg(QString::asprintf("%.2f", summary.firstDrop->seconds()));
    line += QStringLiteral("; ");
    // One section for each sound source, closed by a semicolon, so with no sources the saved file
    // follows directly after the frame counts.
    for (auto it = summary.audio.begin(); it != summary.audio.end(); ++it) {
        const VideoFileWriter::AudioSummary& a = it.value();
        line += QStringLiteral("%1 %2 s").arg(VideoFileWriter::rawValue(it.key()), oneDecimal(a.seconds));
        line += a.lastSound ? QStringLiteral(" (sound until %1 s)").arg(oneDecimal(*a.lastSound))
                            : QStringLiteral(" (no sound came)");
        line += QStringLiteral(", silence put in %1, overlap left out %2, lost %3")
                    .arg(milliseconds(a.padded), milliseconds(a.trimmed), milliseconds(a.lost));
        if (a.rejected >= 1)
            line += QStringLiteral(", %1 buffer(s) left out").arg(a.rejected);
        line += QStringLiteral("; ");
    }
    line += QStringLiteral("saved %1 file, %2").arg(extension, sizeText);
    switch (summary.leftoverIndex.kind) {
    case VideoFileWriter::LeftoverIndex::Kind::none:
        break;
    case VideoFileWriter::LeftoverIndex::Kind::hidden:
        line += QStringLiteral(", leftover index hidden");
        break;
    case VideoFileWriter::LeftoverIndex::Kind::notHidden:
        line += QStringLiteral(", leftover index NOT hidden (%1): only QuickTime plays it").arg(summary.leftoverIndex.error);
        break;
    }
    return line;
}

// Returns the new place of the file, or nothing after the failure has been logged and shown.
// Callers therefore don't have to report a failed move themselves.
QCoro::Task<std::optional<QUrl>> RecordingCoordinator::moveIntoCaptureFolder(QUrl file, QDateTime start)
{
    std::exception_ptr failure;
    try {
        auto moving = m_files.moveIntoCaptureFolder(file, start, captureFolder());
        co_return co_await moving;
    } catch (...) {
        // Kept and handled below, because C++ doesn't allow co_await inside a catch block and the
        // alert has to be awaited.
        failure = std::current_exception();
    }
    log(QStringLiteral("Recording: couldn't move the video into the capture folder: %1").arg(Async::errorText(failure)));
    auto alerting = showFailure(failure);
    co_await alerting;
    co_return std::nullopt;
}

// The card is an extra on top of the saved file: if its picture can't be read, that is logged and
// the flow goes on without it.
QCoro::Task<> RecordingCoordinator::showCard(QUrl file, RecordingTarget target)
{
    const CapturePreferences preferences = m_capturePreferences.preferences();
    if (!preferences.showPreview)
        co_return;
    std::optional<RecorderProviding::CardPicture> picture;
    try {
        auto reading = m_env.recorders.readCard(file);
        picture = co_await reading;
    } catch (...) {
        Log::app().info(QStringLiteral("Card picture of %1: %2").arg(file.fileName(), Async::errorText(std::current_exception())));
    }
    if (!picture || picture->image.isNull()) {
        log(QStringLiteral("Recording: no first frame for the card"));
        co_return;
    }
    PreviewContent content;
    content.image = picture->image;
    // Gives the card its pixels per point. A target 1600 pixels wide at scale 2 covers 800 points,
    // so a picture 400 pixels wide gets 0.5. A scale or width of zero falls back to 1 and avoids a
    // division by zero.
    const double widthInPoints = target.pixelWidth() / (target.scale > 0 ? target.scale : 1.0);
    content.scale = widthInPoints > 0 ? picture->image.width() / widthInPoints : 1.0;
    content.displayID = target.displayID;
    content.transparent = false;
    content.fileURL = file;
    content.video = PreviewVideo { std::chrono::duration_cast<Async::Duration>(std::chrono::duration<double>(picture->duration)),
        PreviewVideo::Kind::video };
    // Stays empty when the preference gives no delay, and the preview is then told of no closing
    // time.
    std::optional<Async::Duration> closeAfter;
    if (const auto delay = preferences.previewCloseDelay.duration())
        closeAfter = std::chrono::duration_cast<Async::Duration>(*delay);
    m_env.preview.show(content, closeAfter);
}

void RecordingCoordinator::showNotice(const QString& title, const QString& detail, quint32 displayID)
{
    m_env.preview.showNotice(PreviewNotice { title, detail, std::nullopt, false }, displayID, std::nullopt);
}

void RecordingCoordinator::showStoppedNotice(const RecordingError& error, quint32 displayID)
{
    showNotice(text("The recording stopped on its own"),
        FailureText::recordingFailureText(std::make_exception_ptr(error)) + QLatin1Char(' ')
            + text("What was recorded until then is saved."),
        displayID);
}

// Tells the user why the video has no voice, or from when on. A microphone missing from the start
// comes first. Otherwise its last sound is compared with the end of the video.
void RecordingCoordinator::showMicrophoneNotice(
    const std::optional<MissingVoice>& missing, const VideoFileWriter::Summary& summary, quint32 displayID)
{
    if (missing) {
        if (missing->kind == MissingVoice::Kind::notAllowed)
            showNotice(text("Recorded without your voice"), text("Vantorelle isn't allowed to use the microphone."), displayID);
        else
            showNotice(text("Recorded without your voice"), text("%1 wasn't connected.").arg(missing->name), displayID);
        return;
    }
    // No microphone track means none was recorded, so silence is nothing to warn about.
    if (!summary.audio.contains(AudioSource::microphone))
        return;
    const VideoFileWriter::AudioSummary& voice = summary.audio.value(AudioSource::microphone);
    // A microphone that gave no sound at all counts as silent from 0, so the notice appears for
    // such a video if it is longer than 2 s.
    const double lastSound = voice.lastSound.value_or(0);
    const double duration = summary.duration.seconds();
    // Compared in tenths of milliseconds: 2.0 s of a 10.0 s video is exactly 2.0, not 2.0000000001.
    if (std::llround((duration - lastSound) * 10000) <= 20000)
        return;
    log(QStringLiteral("Recording: the microphone sent nothing after %1 s of %2 s").arg(oneDecimal(lastSound), oneDecimal(duration)));
    const auto until = std::chrono::duration_cast<Async::Duration>(std::chrono::duration<double>(lastSound));
    showNotice(text("The microphone stopped"),
        text("Nothing came from the microphone after %1: from there on, the video has no voice.")
            .arg(RecordingStatusItem::minuteSecondText(until)),
        displayID);
}

// MARK: - Alerts

QCoro::Task<> RecordingCoordinator::showFailure(std::exception_ptr error)
{
    // The log gets the technical text and the alert the wording meant for users. Callers that
    // await this go on once the alert call has finished.
    Log::capture().error(QStringLiteral("Recording failed: %1").arg(Async::errorText(error)));
    auto alerting = m_env.alerts.showFailure(FailureText::recordingFailureText(error));
    co_await alerting;
}
