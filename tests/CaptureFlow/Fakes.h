/*
 * Stands in for the screen, overlays, previews, text recognition, applications and alerts, so that
 * flows can be tested without a real desktop. A test sets the answers or errors in public fields
 * before the call, and the fakes record what they were asked in lists and counters that it reads
 * afterwards. Where a test must stop a flow halfway, the fake waits on a Gate that the test opens.
 */
#pragma once

#include "App/AlertPresenter.h"
#include "App/CaptureFlowPorts.h"
#include "Platform/Async/Run.h"

#include <QCoroSignal>
#include <QObject>

#include <atomic>

/// Something a fake waits on until the test opens it.
class Gate : public QObject {
    Q_OBJECT
public:
    // Once true it stays true, so a gate can't be closed again and a new wait needs a new gate.
    bool isOpen = false;
    void open()
    {
        // Set before the signal, so that code resumed by it already finds the gate open.
        isOpen = true;
        Q_EMIT opened();
    }
    QCoro::Task<> wait()
    {
        // The signal reaches only those already waiting. Without this check, a wait begun after
        // open() would never end.
        if (!isOpen)
            co_await qCoro(this, &Gate::opened);
    }
Q_SIGNALS:
    void opened();
};

// Calls are counted before an error is thrown, so failed attempts are included in the counters.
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

    QCoro::Task<DisplayCapture> captureDisplay(QPointF, CaptureOptions) override
    {
        ++displayCalls;
        if (displayError)
            throw *displayError;
        co_return display;
    }
    QCoro::Task<ScreenSnapshot> snapshot(CaptureOptions, std::optional<QPointF>, DisplayCallback onDisplay) override
    {
        ++snapshotCalls;
        if (snapshotError)
            throw *snapshotError;
        // The callback runs to its end before the snapshot is returned, so the caller has dealt
        // with the display before it gets the windows to pick from.
        co_await onDisplay(display);
        co_return ScreenSnapshot { { display }, WindowPicker { pickable } };
    }
    QCoro::Task<WindowCapture> captureWindow(quint32 id, bool includeShadow) override
    {
        windowCalls.append({ id, includeShadow });
        if (windowError)
            throw *windowError;
        co_return window;
    }
    QCoro::Task<> prewarm() override
    {
        ++prewarmCalls;
        co_return;
    }
};

/// What happened to one overlay; outlives it.
struct OverlayRecord {
    QList<quint32> shown;
    bool activated = false, cancelled = false, keepsFocus = false;
};

class FakeOverlay final : public SelectionOverlay {
public:
    std::optional<Choice> choice;
    std::optional<EndReason> reason = EndReason::selected;
    Gate* gate = nullptr; // when set, the result waits for it
    // Shared with FakeOverlays::records, so a test can still read it after the flow has destroyed
    // the overlay. It must be declared before the references below, which are bound to its fields.
    std::shared_ptr<OverlayRecord> record = std::make_shared<OverlayRecord>();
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
    // The choice is read after the gate opens, so it can still be changed while the flow waits.
    QCoro::Task<std::optional<Choice>> result() override
    {
        if (gate)
            co_await gate->wait();
        co_return choice;
    }
    // Only notes the call. It neither opens the gate nor changes the choice or the end reason, so
    // a test that holds the result must still open the gate.
    void cancel() override { cancelled = true; }
};

class FakeOverlays final : public AreaSelecting {
public:
    /// What the next overlay answers.
    std::optional<SelectionOverlay::Choice> choice;
    Gate* gate = nullptr;
    QList<std::shared_ptr<OverlayRecord>> records;
    QStringList labels;
    QList<SelectionOverlay::Mode> modes;
    int prewarms = 0;

    // Copies `choice` and `gate` as they are now, so changing them later affects only overlays
    // made afterwards. The record is kept here before ownership of the overlay passes to the
    // caller.
    std::unique_ptr<SelectionOverlay> makeOverlay(
        SelectionOverlay::Mode mode, const QString& label, const std::optional<QString>&, QPointF) override
    {
        auto overlay = std::make_unique<FakeOverlay>();
        overlay->choice = choice;
        overlay->gate = gate;
        records.append(overlay->record);
        labels.append(label);
        modes.append(mode);
        return overlay;
    }
    void prewarmPanels() override { ++prewarms; }
};

// Nothing closes by itself and no notice action is run; the test can call the stored action to
// play a click.
class FakePreview final : public PreviewPresenting {
public:
    struct Notice {
        PreviewNotice notice;
        std::optional<quint32> displayID;
        std::optional<Async::Duration> closeAfter;
        std::function<void()> action;
    };
    QList<std::pair<PreviewContent, std::optional<Async::Duration>>> cards;
    QList<Notice> notices;
    void show(const PreviewContent& content, std::optional<Async::Duration> closeAfter) override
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
    int prewarms = 0;
    QCoro::Task<Recognition> recognize(QImage, double, bool) override
    {
        // The delay needs both a clock and a time above zero. It comes before the error, so a
        // failure takes as long as an answer.
        if (clock && takes.count() > 0)
            co_await clock->sleep(takes);
        if (error)
            throw *error;
        co_return answer;
    }
    QCoro::Task<> prewarm() override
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
    bool activate(const RunningApplication&) override { return true; }
    qint32 ownProcessID() const override { return 1; }
};

class FakeAlerts final : public AlertPresenter {
public:
    QList<std::pair<QString, QString>> shown;
    QList<Gate*> pending; // one per alert still on screen, when dismissal is manual
    bool manual = false;
    QCoro::Task<> showWarning(QString title, QString text) override
    {
        shown.append({ title, text });
        // Without `manual` the alert counts as dismissed at once, and the caller goes on without
        // waiting.
        if (manual) {
            auto* gate = new Gate;
            pending.append(gate);
            co_await gate->wait();
            // The coroutine can be resumed from inside the gate's own signal, so deleting the gate
            // directly could destroy it while it is still emitting.
            gate->deleteLater();
        }
    }
    // Closes the oldest alert first and does nothing when none is waiting. The gate leaves the
    // list before it opens, so resumed code no longer finds it there.
    void dismiss()
    {
        if (!pending.isEmpty())
            pending.takeFirst()->open();
    }
};
