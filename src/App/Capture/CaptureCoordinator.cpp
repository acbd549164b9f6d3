/*
 * Takes a still capture from the start call to the end of its reports. start() sets the running
 * flag and spawns a task, which runs fullScreenFlow or selectionFlow and hands the outcome or the
 * caught exception to endCapture, the one place that clears the flag. The flows check the
 * permission, obtain an image, then route it by purpose to the output, to text recognition or to a
 * pin. An empty outcome without an error means that the selection ended with nothing to hand on,
 * and nothing is reported.
 */
#include "App/Capture/CaptureCoordinator.h"

#include "App/Capture/TextCapture.h"
#include "App/Common/DiagnosticsModel.h"
#include "App/Common/ScreenActivity.h"
#include "CaptureKit/CaptureError.h"
#include "ClipboardKit/ClipboardHistory.h"
#include "CoreKit/LatencyStats.h"
#include "CoreKit/Log.h"
#include "CoreKit/SwiftText.h"
#include "Platform/Async/Run.h"

namespace {

// Holds its own reference to the overlay in the coroutine frame and finishes without suspending;
// it exists to give the snapshot's per-display callback the task it has to return.
QCoro::Task<> showOnOverlay(std::shared_ptr<SelectionOverlay> overlay, DisplayCapture capture)
{
    overlay->show(capture);
    co_return;
}

} // namespace

// ---- construction ----

CaptureCoordinator::CaptureCoordinator(ScreenCapturing& capturer, CapturePreferencesStore& preferences,
    PermissionsModel& permissions, DiagnosticsModel& diagnostics, ClipboardHistory& clipboard, CaptureOutput& output,
    ScreenActivity& activity, Environment environment, QObject* parent)
    : QObject(parent)
    , m_baseCapturer(capturer)
    , m_preferences(preferences)
    , m_permissions(permissions)
    , m_diagnostics(diagnostics)
    , m_clipboard(clipboard)
    , m_output(output)
    , m_activity(activity)
    , m_env(std::move(environment))
{
    // Built from m_env because environment has been moved from by now. The clock is dereferenced
    // here, so it must not be null.
    m_text = new TextCapture(m_env.recognizer, m_preferences, m_diagnostics, m_env.preview, m_clipboard,
        m_env.workspace, *m_env.clock, this);
}

CaptureCoordinator::~CaptureCoordinator() = default;

TextCapture* CaptureCoordinator::text() const
{
    return m_text;
}

// ---- start and end of a capture ----

QPointF CaptureCoordinator::pointerLocation() const
{
    // An unset reader and a reader that returns nothing both end at the origin, so the flows get a
    // point in either case.
    if (m_env.pointerLocation) {
        if (auto location = m_env.pointerLocation())
            return *location;
    }
    return QPointF(0, 0);
}

// Starts body as the running capture, or drops the request when one is running already; requests
// are not queued.
void CaptureCoordinator::start(
    const QString& name, std::function<QCoro::Task<>(CaptureCoordinator*, Async::Instant, QPointF)> body)
{
    if (m_current)
        return;
    // Time and pointer are taken at the request itself, so latencies count from there and later
    // pointer movement does not change the point the capture works with.
    const auto instant = m_env.clock->now();
    const QPointF pointer = pointerLocation();
    // The flag must be set before body is called: a QCoro task runs at once up to its first
    // suspension, so a capture that fails early could already reach endCapture inside that call.
    // Set afterwards, the flag would stay true and block later captures.
    m_current = true;
    m_activity.begin(ScreenActivity::Flow::capturing);
    Q_EMIT currentChanged(true);
    Async::spawn(Log::capture(), name, body(this, instant, pointer));
}

void CaptureCoordinator::startFullScreenCapture()
{
    start(QStringLiteral("Full-screen capture"),
        [](CaptureCoordinator* self, Async::Instant, QPointF pointer) { return self->captureFullScreen(pointer); });
}

void CaptureCoordinator::startAreaCapture()
{
    start(QStringLiteral("Area capture"), [](CaptureCoordinator* self, Async::Instant instant, QPointF pointer) {
        return self->captureSelection(false, CapturePurpose::capture, instant, pointer);
    });
}

void CaptureCoordinator::startWindowCapture()
{
    start(QStringLiteral("Window capture"), [](CaptureCoordinator* self, Async::Instant instant, QPointF pointer) {
        return self->captureSelection(true, CapturePurpose::capture, instant, pointer);
    });
}

void CaptureCoordinator::startTextCapture()
{
    // Prepares recognition before the selection begins, and only when start() is going to accept
    // the request.
    if (m_text && !m_current)
        m_text->prewarm();
    start(QStringLiteral("Text capture"), [](CaptureCoordinator* self, Async::Instant instant, QPointF pointer) {
        return self->captureSelection(false, CapturePurpose::text, instant, pointer);
    });
}

void CaptureCoordinator::startPinCapture()
{
    start(QStringLiteral("Pin capture"), [](CaptureCoordinator* self, Async::Instant instant, QPointF pointer) {
        return self->captureSelection(false, CapturePurpose::pin, instant, pointer);
    });
}

// Reports how the capture went, then clears the running state. With an error, a denied permission
// leads to the permission request and other errors go to reportFailure; with an outcome, the
// errors of its output steps are reported; with neither, it goes straight to the clearing.
QCoro::Task<> CaptureCoordinator::endCapture(std::optional<Outcome> outcome, std::exception_ptr error)
{
    QPointer<CaptureCoordinator> self(this);
    std::exception_ptr reportError;
    try {
        if (error) {
            // The kind of error is only noted in the handler, because C++ does not allow co_await
            // inside a catch block; the awaiting follows below.
            bool permissionDenied = false;
            try {
                std::rethrow_exception(error);
            } catch (const CaptureError& e) {
                permissionDenied = e.kind() == CaptureError::Case::permissionDenied;
            } catch (...) {
            }
            if (permissionDenied) {
                auto task = requestScreenPermission();
                co_await task;
            } else {
                auto task = m_output.reportFailure(CaptureOutput::Step::capture, error);
                co_await task;
            }
        } else if (outcome) {
            auto task = m_output.reportStepErrors(outcome->products);
            co_await task;
        }
    } catch (...) {
        // Kept rather than thrown on, so that the running state is cleared first; it is rethrown
        // at the end.
        reportError = std::current_exception();
    }
    // Whatever became of the reports, the capture is over: a capture left running would refuse every later one.
    if (self) {
        // Undoes what start() set. The flag is already false when the signal goes out, so a slot
        // can start the next capture.
        m_current = false;
        m_activity.end(ScreenActivity::Flow::capturing);
        Q_EMIT currentChanged(false);
    }
    if (reportError)
        std::rethrow_exception(reportError);
}

// Throws for any status but granted. Both flows call it first, so the exception reaches endCapture
// as permissionDenied before an overlay is made or an image requested.
void CaptureCoordinator::checkPermission()
{
    m_permissions.refresh();
    if (m_permissions.status(Permission::screenRecording) != PermissionStatus::granted)
        throw CaptureError::permissionDenied();
}

CaptureOptions CaptureCoordinator::captureOptions(const CapturePreferences& preferences) const
{
    CaptureOptions options = preferences.captureOptions();
    // Asked anew for each capture, so the list holds the pin windows of that moment.
    options.includedOwnWindows = m_env.pins.windowNumbers();
    return options;
}

void CaptureCoordinator::log(const QString& message)
{
    m_diagnostics.log(message);
}

// ---- full screen ----

QCoro::Task<> CaptureCoordinator::captureFullScreen(QPointF pointer)
{
    // The coordinator may be destroyed while the flow is suspended; endCapture uses its members
    // and is skipped then.
    QPointer<CaptureCoordinator> self(this);
    std::optional<Outcome> outcome;
    std::exception_ptr error;
    try {
        auto flow = fullScreenFlow(pointer);
        outcome = co_await flow;
    } catch (...) {
        // Stored because endCapture has to be awaited, which a catch block does not permit.
        error = std::current_exception();
    }
    if (self) {
        auto task = endCapture(std::move(outcome), error);
        co_await task;
    }
}

QCoro::Task<CaptureCoordinator::Outcome> CaptureCoordinator::fullScreenFlow(QPointF pointer)
{
    checkPermission();
    // Copied before the first suspension, so a preference changed while the capture runs does not
    // affect it.
    const CapturePreferences preferences = m_preferences.preferences();
    const QDateTime date = m_env.now();
    const auto start = m_env.clock->now();
    const CaptureOptions options = captureOptions(preferences);

    auto captureTask = m_baseCapturer.captureDisplay(pointer, options);
    DisplayCapture capture = co_await captureTask;
    // Covers only the capturing of the display; the "done in" time logged below also includes the
    // processing.
    const auto captureDuration = m_env.clock->now() - start;

    Outcome outcome;
    outcome.capture = capture;
    outcome.image = capture.image;
    outcome.scale = capture.scale;
    outcome.displayID = capture.displayID;
    outcome.captureDuration = captureDuration;
    // process() fills in outcome.products through a reference, so outcome has to stay in this
    // frame until the task is done.
    auto processTask = process(outcome, preferences, date);
    co_await processTask;
    log(QStringLiteral("Full-screen capture of display %1: %2×%3 px, image in %4, done in %5")
            .arg(capture.displayID)
            .arg(outcome.image.width())
            .arg(outcome.image.height())
            .arg(formatMilliseconds(captureDuration), formatMilliseconds(m_env.clock->now() - start)));
    co_return outcome;
}

// ---- selection ----

QCoro::Task<> CaptureCoordinator::captureSelection(
    bool windowOnly, CapturePurpose purpose, Async::Instant start, QPointF pointer)
{
    QPointer<CaptureCoordinator> self(this);
    std::optional<Outcome> outcome;
    std::exception_ptr error;
    try {
        auto flow = selectionFlow(windowOnly, purpose, start, pointer);
        outcome = co_await flow;
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        auto task = endCapture(std::move(outcome), error);
        co_await task;
    }
}

// Shows the overlay, waits for the user's choice and turns it into an image. An area is cut from
// the frozen snapshot, while a window is captured afresh once the overlay has closed. Returns
// nothing when there is no choice or no image can be cut from it; failures are thrown.
QCoro::Task<std::optional<CaptureCoordinator::Outcome>> CaptureCoordinator::selectionFlow(
    bool windowOnly, CapturePurpose purpose, Async::Instant start, QPointF pointer)
{
    using Mode = SelectionOverlay::Mode;
    checkPermission();
    const CapturePreferences preferences = m_preferences.preferences();
    const QDateTime date = m_env.now();

    QString label;
    switch (purpose) {
    case CapturePurpose::capture:
        label = windowOnly ? tr("Select a window to capture") : tr("Select an area or a window to capture");
        break;
    case CapturePurpose::text:
        label = tr("Select an area or a window to copy its text");
        break;
    case CapturePurpose::pin:
        label = tr("Select an area or a window to pin");
        break;
    }
    const Mode mode = windowOnly ? Mode::window : Mode::area;
    std::optional<QString> hint;
    if (m_env.overlayHint)
        hint = m_env.overlayHint(mode);
    std::shared_ptr<SelectionOverlay> overlay = m_env.overlays.makeOverlay(mode, label, hint, pointer);
    // Requested only for a plain capture that goes on to the editor; text and pin captures leave
    // it off even when the preference is on.
    overlay->setKeepsFocusAfterAreaSelection(purpose == CapturePurpose::capture && preferences.openEditorAfterCapture);
    if (m_env.shortcut)
        overlay->setCancelShortcut(m_env.shortcut(purpose, windowOnly));
    // The overlay keeps the callback and may outlive the coordinator, so it gets a guarded
    // pointer. The same pointer is tested after the wait in the window branch.
    QPointer<CaptureCoordinator> weak(this);
    overlay->setOnFirstFrame([weak, start](Async::Instant firstFrame) {
        if (weak)
            weak->overlayShown(firstFrame, start);
    });

    const CaptureOptions options = captureOptions(preferences);
    ScreenSnapshot snapshot;
    std::exception_ptr snapshotError;
    // A named callback, not a temporary in the awaited call: GCC 12 destroys such temporaries twice.
    std::function<QCoro::Task<>(DisplayCapture)> onDisplay
        = [overlay](DisplayCapture capture) { return showOnOverlay(overlay, std::move(capture)); };
    // The overlay receives displays through onDisplay while the snapshot is still being taken, so
    // it can appear before all images are there.
    const std::optional<QPointF> pointerLocation = pointer;
    try {
        auto snapshotTask = m_baseCapturer.snapshot(options, pointerLocation, onDisplay);
        snapshot = co_await snapshotTask;
    } catch (...) {
        snapshotError = std::current_exception();
    }
    if (snapshotError) {
        // Some displays may already be covered by the overlay, so it is closed before the error
        // travels on to endCapture.
        overlay->cancel();
        std::rethrow_exception(snapshotError);
    }
    // Time from the request until all images were there. It also serves as the capture duration of
    // an area, whose image is cut from this snapshot.
    const auto t1 = m_env.clock->now() - start;
    // Picking needs the window list, which is complete only once the whole snapshot has returned.
    overlay->activate(snapshot.windows);
    log(QStringLiteral("Area overlay (%1) on %2 display(s), %3 window(s) to pick: all images in %4, armed after %5")
            .arg(windowOnly ? QStringLiteral("window") : QStringLiteral("area"))
            .arg(snapshot.displays.size())
            .arg(snapshot.windows.windows.size())
            .arg(formatMilliseconds(t1), formatMilliseconds(m_env.clock->now() - start)));

    auto ending = overlay->result();
    const auto choice = co_await ending;
    const auto reason = overlay->endReason();
    log(QStringLiteral("Area overlay closed: ")
        + (reason ? SelectionOverlay::rawValue(*reason) : QStringLiteral("unknown")));
    if (!choice)
        co_return std::nullopt;

    Outcome outcome;
    if (choice->kind == SelectionOverlay::Choice::Kind::area) {
        const Selection* selection = &choice->area;
        const DisplayCapture* capture = nullptr;
        // Cropping the display image already held gives the user the screen as it was frozen, not
        // as it looks now. A display that is not in the snapshot ends the capture like a cancelled
        // one.
        for (const auto& display : snapshot.displays) {
            if (display.displayID == selection->displayID) {
                capture = &display;
                break;
            }
        }
        if (!capture)
            co_return std::nullopt;
        auto image = capture->cropped(selection->globalRect);
        if (!image)
            co_return std::nullopt;
        outcome.capture = *capture;
        outcome.selection = *selection;
        outcome.image = *image;
        outcome.scale = capture->scale;
        outcome.displayID = selection->displayID;
        outcome.captureDuration = t1;
        log(QStringLiteral("Area capture on display %1: %2×%3 px at %4")
                .arg(selection->displayID)
                .arg(image->width())
                .arg(image->height())
                .arg(SwiftText::point(selection->pixelRect.topLeft())));
    } else if (choice->kind == SelectionOverlay::Choice::Kind::window) {
        const OnScreenWindow* window = &choice->window;
        // This image is taken live, so the app that was in front before the overlay first gets
        // time to return there.
        auto waitTask = waitUntilFrontmost(overlay->previousApp());
        co_await waitTask;
        if (!weak)
            co_return std::nullopt;
        // Started after the wait, so the reported duration does not include it.
        const auto windowStart = m_env.clock->now();
        // Recognition reads only text, so its image never includes the shadow, whatever the
        // preference says.
        const bool shadow = purpose == CapturePurpose::text ? false : preferences.includeWindowShadow;
        auto capturing = m_baseCapturer.captureWindow(window->id, shadow);
        WindowCapture capture = co_await capturing;
        QList<QRectF> frames;
        for (const auto& display : snapshot.displays)
            frames.append(display.frame);
        std::optional<quint32> displayID;
        // The window's centre decides its display. With displays spanning x 0 to 1920 and 1920 to
        // 3840, a window from 1800 to 2200 has its centre at 2000 and counts as on the second.
        // Without a match the ID stays empty.
        if (const auto index = ScreenGeometry::displayIndex(frames, window->frame.center()))
            displayID = snapshot.displays.at(*index).displayID;
        // outcome.capture and outcome.selection stay empty here; sourceFrame() and routed() tell a
        // window capture by outcome.window.
        outcome.window = capture;
        outcome.image = capture.image;
        outcome.scale = capture.scale;
        outcome.displayID = displayID;
        outcome.captureDuration = m_env.clock->now() - windowStart;
        log(QStringLiteral("Window capture of %1 at %2: %3×%4 px, shadow %5, image in %6")
                .arg(window->id)
                .arg(SwiftText::rect(window->frame))
                .arg(capture.image.width())
                .arg(capture.image.height())
                .arg(shadow ? QStringLiteral("true") : QStringLiteral("false"),
                    formatMilliseconds(outcome.captureDuration)));
    } else {
        co_return std::nullopt;
    }

    switch (purpose) {
    case CapturePurpose::capture: {
        auto processTask = process(outcome, preferences, date);
        co_await processTask;
    } break;
    case CapturePurpose::text:
        // Spawned and not awaited, so this capture can end, and another can start, while the text
        // is still being recognized. The products stay empty.
        if (m_text)
            Async::spawn(Log::capture(), QStringLiteral("Text recognition"),
                m_text->recognizeText(outcome.image, outcome.displayID, outcome.scale));
        break;
    case CapturePurpose::pin:
        m_output.pin(CaptureOutput::previewContent(outcome.routed(), {}));
        break;
    }
    co_return outcome;
}

// Polls every 5 ms, for up to 500 ms, until the application is in front, then waits 50 ms more in
// either case. If it comes to the front after 12 ms, the check at about 15 ms sees it and the wait
// ends at about 65 ms; if it never does, the wait ends at about 550 ms.
QCoro::Task<> CaptureCoordinator::waitUntilFrontmost(std::optional<Workspace::RunningApplication> application)
{
    // There is nothing to wait for without a previous app, when it is this app itself, or when it
    // has quit meanwhile.
    if (!application || application->processID == m_env.applications.ownProcessID()
        || m_env.applications.isTerminated(*application))
        co_return;
    auto& clock = *m_env.clock;
    const auto start = clock.now();
    const auto deadline = start + std::chrono::milliseconds(500);
    auto isFrontmost = [&]() { return m_env.applications.frontmostApplication() == application; };
    while (!isFrontmost() && clock.now() < deadline) {
        try {
            auto step = clock.sleep(std::chrono::milliseconds(5));
            co_await step;
        } catch (const Async::CancellationError&) {
        }
    }
    // Read before the settling pause, so the log line tells whether the polling succeeded. A miss
    // is only logged; the caller captures the window anyway.
    const bool inFront = isFrontmost();
    try {
        auto settling = clock.sleep(std::chrono::milliseconds(50));
        co_await settling;
    } catch (const Async::CancellationError&) {
    }
    if (!inFront) {
        log(QStringLiteral("Window capture: %1 not in front after %2")
                .arg(application->bundleIdentifier().isEmpty() ? QStringLiteral("?") : application->bundleIdentifier(),
                    formatMilliseconds(clock.now() - start)));
    }
}

void CaptureCoordinator::overlayShown(Async::Instant firstFrame, Async::Instant start)
{
    log(QStringLiteral("Area overlay visible under the pointer after ") + formatMilliseconds(firstFrame - start));
}

// ---- prewarming ----

void CaptureCoordinator::prewarm()
{
    m_env.overlays.prewarmPanels();
    // The panels are prepared on every call, the capturer at most once, as nothing here resets the
    // flag. Without the permission the flag stays unset, so a later call can still start it.
    if (m_prewarming || m_permissions.status(Permission::screenRecording) != PermissionStatus::granted)
        return;
    m_prewarming = true;
    Async::spawn(Log::capture(), QStringLiteral("Capture prewarm"), m_baseCapturer.prewarm());
}

// ---- pipeline ----

std::optional<QRectF> CaptureCoordinator::Outcome::sourceFrame() const
{
    if (window || !capture)
        return std::nullopt;
    // A display capture without a selection is a full-screen one and covers the display's whole
    // frame.
    if (!selection)
        return capture->frame;
    // Converting the selection to pixels and back puts the frame on the display's pixel grid,
    // where the raw selection may fall between pixels. If there is no pixel rectangle, the raw
    // selection is used.
    const auto pixels = ScreenGeometry::pixelRect(
        selection->globalRect, capture->frame, capture->scale, capture->image.width(), capture->image.height());
    if (pixels)
        return ScreenGeometry::globalRect(QRectF(*pixels), capture->frame, capture->scale);
    return selection->globalRect;
}

CaptureOutput::Capture CaptureCoordinator::Outcome::routed() const
{
    CaptureOutput::Capture routed;
    routed.image = image;
    routed.scale = scale;
    routed.displayID = displayID;
    // Set for every window capture, with or without its shadow. At most one of sourceFrame and
    // windowFrame is filled, since sourceFrame() returns nothing for a window.
    routed.transparent = window.has_value();
    routed.sourceFrame = sourceFrame();
    if (window)
        routed.windowFrame = window->frame;
    return routed;
}

QCoro::Task<> CaptureCoordinator::process(Outcome& outcome, CapturePreferences preferences, QDateTime date)
{
    auto task = m_output.process(outcome.routed(), std::move(preferences), std::move(date));
    outcome.products = co_await task;
}

// ---- permission and failures ----

QCoro::Task<> CaptureCoordinator::requestScreenPermission()
{
    // Only notGranted leads to a request. The status is read again afterwards: a permission
    // granted by then needs no settings page, any other status opens it. The refused capture is
    // not repeated, and while endCapture awaits this, new captures are still turned away.
    if (m_permissions.status(Permission::screenRecording) == PermissionStatus::notGranted) {
        auto asking = m_permissions.request(Permission::screenRecording);
        co_await asking;
    }
    if (m_permissions.status(Permission::screenRecording) != PermissionStatus::granted) {
        if (m_env.openPermissionSettings)
            m_env.openPermissionSettings(Permission::screenRecording);
        else
            Log::permissions().notice(QStringLiteral("No settings page to open for the screen-recording permission"));
    }
}
