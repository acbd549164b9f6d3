/*
 * Lets a test play the screen, the overlays, the alerts and the other surroundings of a capture
 * flow. The test fills in public fields with answers or errors, the flow calls the fakes through
 * the interfaces they implement, and the test then reads counters and lists. Calls are recorded
 * before a configured error is thrown, so failed attempts show up too. Where a test must act in
 * the middle of a flow, a Gate or a held future suspends the fake's coroutine until the test lets
 * it go on.
 */
#pragma once

// Fakes of what the capture flows stand on, for the tests of the flows and of the composition root.

#include "App/Common/AlertPresenter.h"
#include "App/Common/ScreenPicking.h"
#include "App/Recording/RecordingChoice.h"
#include "CaptureKit/CaptureError.h"
#include "CaptureKit/ScreenCapturing.h"
#include "OverlayKit/SelectionOverlay.h"
#include "Platform/Async/Run.h"
#include "PostCaptureKit/PreviewPresenting.h"
#include "RecognitionKit/TextRecognizing.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QFuture>
#include <QObject>

#include <atomic>
#include <stdexcept>

using RunningApplication = Workspace::RunningApplication;

/// Something a fake waits on until the test opens it.
class Gate : public QObject {
    Q_OBJECT
public:
    // Remembers an opening that came before anyone waited: the signal alone would be missed, and a
    // later wait() would hang. Nothing here closes a gate again.
    bool isOpen = false;
    void open()
    {
        // Set before the signal, so that whatever runs in answer to it finds the gate open and
        // does not wait again.
        isOpen = true;
        Q_EMIT opened();
    }
    QCoro::Task<> wait()
    {
        if (!isOpen) {
            auto opening = qCoro(this, &Gate::opened);
            co_await opening;
        }
    }
Q_SIGNALS:
    void opened();
};

class FakeCapturer final : public ScreenCapturing {
public:
    DisplayCapture display;
    std::optional<CaptureError> displayError;
    std::optional<CaptureError> snapshotError;
    std::optional<CaptureError> windowError;
    WindowCapture window;
    QList<OnScreenWindow> pickable;
    int displayCalls = 0, snapshotCalls = 0, prewarmCalls = 0;
    QList<std::pair<quint32, bool>> windowCalls;

    /// While running, display captures wait for it: a capture held in flight.
    QFuture<void> holdDisplayCaptures;

    QCoro::Task<DisplayCapture> captureDisplay(QPointF, CaptureOptions) override
    {
        // Counted first, so a test can see that a held capture has begun while its result is still
        // out.
        ++displayCalls;
        // Looked at before the hold: an error set while a capture is held fails the next capture,
        // not that one. The throw travels in the task and reaches the flow when it awaits.
        if (displayError)
            throw *displayError;
        if (holdDisplayCaptures.isRunning())
            co_await holdDisplayCaptures;
        // Read after the hold, so a `display` changed in the meantime is what the held capture
        // returns.
        co_return display;
    }
    QCoro::Task<ScreenSnapshot> snapshot(CaptureOptions, std::optional<QPointF>, DisplayCallback onDisplay) override
    {
        ++snapshotCalls;
        if (snapshotError)
            throw *snapshotError;
        // The display goes to the callback first, and the callback's task must finish before the
        // snapshot is returned. A snapshot leaves `displayCalls` alone and ignores `displayError`
        // and `holdDisplayCaptures`.
        auto handing = onDisplay(display);
        co_await handing;
        co_return ScreenSnapshot { { display }, WindowPicker { pickable } };
    }
    QCoro::Task<WindowCapture> captureWindow(quint32 id, bool includeShadow) override
    {
        windowCalls.append({ id, includeShadow });
        if (windowError)
            throw *windowError;
        co_return window;
    }
    QCoro::Task<WindowPicker> windowPicker(CaptureOptions) override { co_return WindowPicker(pickable); }
    QCoro::Task<> prewarm() override
    {
        ++prewarmCalls;
        co_return;
    }
};

/// What happened to one overlay; outlives it.
struct OverlayRecord {
    // Display IDs in the order of the show() calls, repeats included.
    QList<quint32> shown;
    bool activated = false, cancelled = false, keepsFocus = false;
};

class FakeOverlay final : public SelectionOverlay {
public:
    std::optional<Choice> choice;
    // Independent of `choice`: an overlay without a choice still reports `selected` unless the
    // test sets another reason.
    std::optional<EndReason> reason = EndReason::selected;
    Gate* gate = nullptr; // when set, the result waits for it
    std::shared_ptr<OverlayRecord> record = std::make_shared<OverlayRecord>();
    // These four refer into `record`, so they must be declared after it: members are initialised
    // in the order of declaration. Don't point `record` at another object later, as the references
    // would stay with the old one.
    QList<quint32>& shown = record->shown;
    bool& activated = record->activated;
    bool& cancelled = record->cancelled;
    bool& keepsFocus = record->keepsFocus;
    std::optional<RunningApplication> previous;

    void setOnFirstFrame(std::function<void(Async::Instant)>) override { }
    void setKeepsFocusAfterAreaSelection(bool keeps) override { keepsFocus = keeps; }
    std::optional<RunningApplication> previousApp() const override { return previous; }
    std::optional<EndReason> endReason() const override { return reason; }
    void show(const DisplayCapture& capture) override { shown.append(capture.displayID); }
    void activate(std::optional<WindowPicker>) override { activated = true; }
    QCoro::Task<std::optional<Choice>> result() override
    {
        if (gate) {
            auto waiting = gate->wait();
            co_await waiting;
        }
        // Read after the gate opens, so a test that reaches the overlay can still change its
        // answer while the result is held.
        co_return choice;
    }
    // Only noted: a result() waiting at the gate goes on waiting until the test opens it.
    void cancel() override { cancelled = true; }
};

class FakeOverlays final : public AreaSelecting {
public:
    /// What the next overlay answers.
    std::optional<SelectionOverlay::Choice> choice;
    // Handed to every overlay made while it is set. One open() releases all that wait, and
    // overlays given the gate afterwards answer at once. It is not owned, so it must outlive those
    // waits.
    Gate* gate = nullptr;
    QList<std::shared_ptr<OverlayRecord>> records;
    QStringList labels;
    QList<SelectionOverlay::Mode> modes;
    int prewarms = 0;

    std::unique_ptr<SelectionOverlay> makeOverlay(
        SelectionOverlay::Mode mode, const QString& label, const std::optional<QString>&, QPointF) override
    {
        auto overlay = std::make_unique<FakeOverlay>();
        // A copy: changing the factory's `choice` later affects only overlays made after that.
        overlay->choice = choice;
        overlay->gate = gate;
        // Shared before the overlay goes to the caller, who may destroy it before the test looks.
        // `records`, `labels` and `modes` grow together, so one index means the same overlay in
        // all three.
        records.append(overlay->record);
        labels.append(label);
        modes.append(mode);
        return overlay;
    }
    void prewarmPanels() override { ++prewarms; }
};

/// The screens of the live selections: one display 7 of 1920 × 1080 points at scale 1 unless the test says
/// otherwise, no pickable windows, and the permission requests counted.
class FakeScreens final : public ScreenPicking {
public:
    std::optional<QPointF> pointer;
    /// None: the session's real screens.
    std::optional<QList<RecordingTarget::Display>> fixedDisplays
        = QList<RecordingTarget::Display> { { 7, QRectF(0, 0, 1920, 1080), 1.0 } };
    /// What reading the windows throws.
    std::optional<CaptureError> pickerError;
    int permissionRequests = 0;

    std::optional<QPointF> pointerLocation() override { return pointer; }
    QList<RecordingTarget::Display> displays() override
    {
        // An empty list is not the same as none: it stands for a session without displays, while
        // none asks the real ones.
        return fixedDisplays ? *fixedDisplays : RecordingChoice::displays();
    }
    QCoro::Task<WindowPicker> windowPicker(CaptureOptions) override
    {
        if (pickerError)
            throw *pickerError;
        co_return WindowPicker {};
    }
    QCoro::Task<> requestScreenPermission() override
    {
        ++permissionRequests;
        co_return;
    }
};

class FakePreview final : public PreviewPresenting {
public:
    PreviewActions actions;
    struct Notice {
        PreviewNotice notice;
        std::optional<quint32> displayID;
        std::optional<Async::Duration> closeAfter;
        // Stored, not run: a test calls it to play the click on the notice, and should check first
        // that it isn't empty.
        std::function<void()> action;
    };
    QList<std::pair<PreviewContent, std::optional<Async::Duration>>> cards;
    QList<Notice> notices;
    void setActions(PreviewActions a) override { actions = std::move(a); }
    void show(PreviewContent content, std::optional<Async::Duration> closeAfter) override
    {
        cards.append({ content, closeAfter });
    }
    void showNotice(const PreviewNotice& notice, std::optional<quint32> displayID,
        std::optional<Async::Duration> closeAfter, std::function<void()> action) override
    {
        notices.append({ notice, displayID, closeAfter, action });
    }
};

class FakeRecognizer final : public TextRecognizing {
public:
    Recognition answer = Recognition::nothing();
    std::optional<std::runtime_error> error;
    Async::Clock* clock = nullptr;
    Async::Duration takes { 0 };
    mutable int prewarms = 0;
    QCoro::Task<Recognition> recognize(QImage, double, bool) const override
    {
        // Time passes only with both a clock and a positive `takes`. The wait comes before the
        // error check, so a failure takes as long as an answer.
        if (clock && takes.count() > 0) {
            auto sleeping = clock->sleep(takes);
            co_await sleeping;
        }
        if (error)
            throw *error;
        co_return answer;
    }
    QCoro::Task<> prewarm() const override
    {
        ++prewarms;
        co_return;
    }
};

class FakeApplications final : public Workspace::Workspace {
public:
    std::optional<RunningApplication> frontmost;
    std::optional<RunningApplication> frontmostApplication() override { return frontmost; }
    bool isTerminated(const RunningApplication&) override { return false; }
    // Reports success but leaves `frontmost` as it was; a test that needs the change makes it
    // itself.
    bool activate(const RunningApplication&) override { return true; }
    qint32 ownProcessID() const override { return 1; }
};

class FakeAlerts final : public AlertPresenter {
public:
    QList<std::pair<QString, QString>> shown;
    QList<Gate*> pending; // one per alert still on screen, when dismissal is manual
    bool manual = false;
    QCoro::Task<> showWarning(QString headline, QString detail) override
    {
        shown.append({ headline, detail });
        if (manual) {
            auto* gate = new Gate;
            pending.append(gate);
            auto waiting = gate->wait();
            co_await waiting;
            // The wait can end inside the gate's own `opened` signal, where deleting the sender
            // directly would pull it from under open(). Deletion is left to the event loop.
            gate->deleteLater();
        }
    }
    // Closes the oldest alert; with two pending, the second stays up until another call. With none
    // pending it does nothing. The gate leaves the list before it opens, so a flow that resumes
    // and shows a new alert at once can append safely.
    void dismiss()
    {
        if (!pending.isEmpty())
            pending.takeFirst()->open();
    }
};
