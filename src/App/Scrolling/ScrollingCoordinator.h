#pragma once

#include "App/Scrolling/AutoScrollDriver.h"
#include "App/Scrolling/ScrollingPanels.h"
#include "CaptureKit/CaptureOptions.h"
#include "CaptureKit/WindowPicker.h"
#include "OverlayKit/SelectionOverlay.h"
#include "Platform/Async/Clock.h"
#include "RecordingKit/RecordingTarget.h"
#include "ScrollingKit/ScrollingArea.h"
#include "ScrollingKit/ScrollingCapture.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class ScreenActivity;
class ScreenPicking;
class ScrollingCapturing;
class CapturePreferencesStore;
class DiagnosticsModel;
class PermissionsModel;
class PreviewPresenting;
class RecordingFramePanel;
class RecordingStatusItem;
namespace Workspace {
class Workspace;
}

/// Runs one scrolling capture at a time from the menu, the shortcut or the bar to a finished tall image: the live
/// selection, the capture of the chosen area with the frame, the bar, the preview and the tray's Stop item, the
/// bar's feedback while the page is followed, lost and found again, "Scroll for Me", and the delivery of the
/// stitched image to the still-capture flow. One instance for the life of the app; GUI thread.
class ScrollingCoordinator : public QObject {
    Q_OBJECT
public:
    enum class State { idle, selecting, capturing, finishing };
    Q_ENUM(State)

    using Status = ScrollingBarPanel::Status;

    /// The seams the flow stands on: the real ones in the app, fakes in tests.
    struct Environment {
        ScreenPicking& screens;
        ScrollingCapturing& capturing;
        AreaSelecting* overlays = nullptr;
        PreviewPresenting* preview = nullptr;
        Workspace::Workspace* applications = nullptr;
        Async::Clock* clock = &Async::ContinuousClock::shared();
        /// The still-capture flow's entry for finished images.
        std::function<QCoro::Task<>(QImage, quint32, double)> deliverImage = {};
        /// One warning alert: message and explanation.
        std::function<QCoro::Task<>(QString, QString)> showAlert = {};
        /// The bounds of the displays the panels are placed in; none: Qt's screens.
        std::function<QList<QRectF>()> panelDisplays = {};
        /// The scrolling-capture shortcut, which cancels the live selection when pressed on it.
        std::function<std::optional<Input::Shortcut>()> shortcut = [] { return std::optional<Input::Shortcut>(); };
        /// Whether the tray's Stop item is made (there is no tray in some tests).
        bool showsStatusItem = true;
    };

    ScrollingCoordinator(CapturePreferencesStore& capturePreferences, PermissionsModel& permissions,
        DiagnosticsModel& diagnostics, ScreenActivity& activity, Environment environment, QObject* parent = nullptr);
    ~ScrollingCoordinator() override;

    State state() const { return m_state; }

    /// Cancels the selection overlay while selecting; the menu and the shortcut call it.
    std::function<void()> cancelSelection;

    void start();
    /// Ends a running capture and keeps the image.
    void finish(const QString& reason);
    /// Selecting: closes the overlay, or ends a capture still waiting for its first frame. Capturing: cancels the
    /// capture and keeps nothing. Otherwise nothing.
    void stop(const QString& reason);
    /// Ends a running capture and keeps nothing.
    QCoro::Task<> cancel(QString reason);
    /// Cancels a selection or a running capture, and waits for one that is finishing.
    QCoro::Task<> prepareForQuit();

    /// One progress report of the running capture.
    void handleProgress(const ScrollingCapture::Progress& progress);
    /// The bar's Scroll for Me.
    void startAutoScroll();

    /// Moves the flow to `state`; the flow's own steps call it.
    void setState(State state);

    // For tests and the menu.
    ScrollingCapture* session() const { return m_session.get(); }
    ScrollingBarPanel* bar() const { return m_bar.get(); }
    ScrollingPreviewPanel* preview() const { return m_preview.get(); }
    RecordingFramePanel* frame() const { return m_frame.get(); }
    RecordingStatusItem* statusItem() const;
    AutoScrollDriver* autoScroll() const { return m_autoScroll.get(); }
    Status status() const { return m_status; }
    int timesLost() const { return m_timesLost; }
    bool isAutoScrolling() const;
    /// The bar's status and height as they should show now.
    std::optional<Status> shownStatus() const { return m_bar ? std::optional(m_bar->status()) : std::nullopt; }

    std::optional<ScrollingArea> makeArea(const SelectionOverlay::Choice& choice) const;
    /// The summary line of a finished capture.
    static QString summaryLine(const QString& reason, const QString& elapsedText, const QSize& imageSize,
        const ScrollingCapture::Summary& summary, int timesLost, int pixelWidth, int autoScrollSteps);
    static QString elapsedText(std::optional<Async::Instant> startedAt, Async::Instant now);

Q_SIGNALS:
    void stateChanged(ScrollingCoordinator::State state);
    /// The selection or the finishing task ended.
    void taskEnded();

private:
    QCoro::Task<> selectArea(QPointF pointer);
    QCoro::Task<> handBackFocus(std::optional<Workspace::RunningApplication> app);
    QCoro::Task<> startSession(ScrollingArea area, std::optional<Workspace::RunningApplication> previousApp);
    void showPanels(const ScrollingArea& area);
    void tearDown();
    QCoro::Task<> finishSession(std::shared_ptr<ScrollingCapture> session, QString reason, QString elapsed,
        double scale, quint32 displayID, int pixelWidth);
    void endSession();
    /// Lets the capture go and hands back the memory it used.
    void releaseSession();
    /// Where the saved image may lack rows or hold some twice: the page was lost when the capture ended, or frames
    /// do not match the image. Logged first, then shown in a notice.
    void logDoubts(const ScrollingCapture::Summary& summary);
    void warnOfMissingRows(const ScrollingCapture::Summary& summary, quint32 displayID);
    QCoro::Task<> showFailure(std::exception_ptr error);
    void updateBar();
    void showBarNotice(Status status);
    void autoScrollStopped(AutoScrollDriver::Stop reason);
    void log(const QString& line);
    QCoro::Task<> later(Async::Duration delay, Async::CancellationToken token, std::function<void()> then);
    void launch(std::optional<Async::CancellationToken>& handle, Async::Duration delay, std::function<void()> then);

    CapturePreferencesStore& m_capturePreferences;
    PermissionsModel& m_permissions;
    DiagnosticsModel& m_diagnostics;
    /// Scrolling from leaving idle until back; no scrolling capture starts while another flow runs.
    ScreenActivity& m_activity;
    Environment m_env;

    State m_state = State::idle;
    std::unique_ptr<SelectionOverlay> m_overlay;
    std::shared_ptr<ScrollingCapture> m_session;
    std::unique_ptr<RecordingFramePanel> m_frame;
    std::unique_ptr<ScrollingBarPanel> m_bar;
    std::unique_ptr<ScrollingPreviewPanel> m_preview;
    QPointer<RecordingStatusItem> m_statusItem;
    std::optional<Async::Instant> m_startedAt;
    /// The selection and the finishing or cancelling task run; quitting waits for them.
    bool m_starting = false;
    bool m_finishing = false;
    std::optional<Async::Instant> m_lostSince;
    int m_timesLost = 0;
    std::optional<Async::Instant> m_unmatchedSince;
    int m_stitchedInARow = 0;
    int m_lastAccepted = 0;
    Status m_status = Status::following;
    std::optional<Async::CancellationToken> m_recovering;
    int m_lastHeight = 0;
    std::unique_ptr<AutoScrollDriver> m_autoScroll;
    int m_autoScrollSteps = 0;
    std::optional<Async::CancellationToken> m_notice;
    /// Set while a started capture waits for its first frame; cancelled by a stop meanwhile.
    std::optional<Async::CancellationToken> m_startWait;
    QString m_startCancelledBy;
};
