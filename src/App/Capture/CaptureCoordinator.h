#pragma once

#include "App/Capture/CapturePurpose.h"
#include "App/Output/CaptureOutput.h"
#include "CaptureKit/CaptureOptions.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "CaptureKit/ScreenCapturing.h"
#include "CaptureKit/ScreenGeometry.h"
#include "CaptureKit/WindowCapture.h"
#include "OverlayKit/SelectionOverlay.h"
#include "PermissionsKit/PermissionsModel.h"
#include "PinKit/Pinning.h"
#include "PostCaptureKit/PreviewPresenting.h"
#include "RecognitionKit/TextRecognizing.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class ClipboardHistory;
class ScreenActivity;
class DiagnosticsModel;
class TextCapture;
namespace FileManager {
class FileManager;
}

/// Runs every still capture from its request until its result has been handed on: the permission check, the
/// frozen selection or the full screen, then the image to CaptureOutput (copy, save, editable document, editor or
/// card), to text recognition or to a pin, and one alert per failed step. One instance for the life of the app; GUI
/// thread.
class CaptureCoordinator : public QObject {
    Q_OBJECT
public:
    using Selection = SelectionOverlay::Selection;

    /// The record of one capture, completed by the route of its image.
    struct Outcome {
        std::optional<DisplayCapture> capture;
        std::optional<Selection> selection;
        std::optional<WindowCapture> window;
        QImage image;
        double scale = 1;
        std::optional<quint32> displayID;
        Async::Duration captureDuration { 0 };
        CaptureOutput::Products products;

        /// Where the captured image was on screen, in global points; none for windows and delivered images.
        std::optional<QRectF> sourceFrame() const;
        /// The image and where it was, as the route of its image needs them.
        CaptureOutput::Capture routed() const;
    };

    /// The subsystems behind the flow's seams, and the clocks.
    struct Environment {
        AreaSelecting& overlays;
        /// Where the cards of recognized text go.
        PreviewPresenting& preview;
        TextRecognizing& recognizer;
        Workspace::Workspace& applications;
        FileManager::FileManager& workspace;
        /// Whose windows a capture keeps.
        Pinning& pins;
        Async::Clock* clock = &Async::ContinuousClock::shared();
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
        /// The pointer in global display space; none when it cannot be read.
        std::function<std::optional<QPointF>()> pointerLocation = [] { return std::optional<QPointF>(); };
        /// The instruction line the overlay of a mode reads out (its accessibility help); none when unset.
        std::function<QString(SelectionOverlay::Mode)> overlayHint = {};
        /// Opens the settings page of a permission (the desktop's own, where there is one).
        std::function<void(Permission)> openPermissionSettings = {};
        /// The global shortcut of the action whose selection this is (a purpose, of a window only or not); pressed
        /// again while its overlay holds the keyboard, it cancels the overlay. None when unset.
        std::function<std::optional<Input::Shortcut>(CapturePurpose, bool windowOnly)> shortcut = {};
    };

    CaptureCoordinator(ScreenCapturing& capturer, CapturePreferencesStore& preferences, PermissionsModel& permissions,
        DiagnosticsModel& diagnostics, ClipboardHistory& clipboard, CaptureOutput& output, ScreenActivity& activity,
        Environment environment, QObject* parent = nullptr);
    ~CaptureCoordinator() override;

    // Start operations: each does nothing while a capture runs.
    void startFullScreenCapture();
    void startAreaCapture();
    void startWindowCapture();
    void startTextCapture();
    void startPinCapture();

    /// True while a capture task runs (from its request until its last alert was dismissed); the screen activity
    /// shows it as capturing meanwhile.
    bool hasCurrent() const { return m_current; }

    // The capture tasks; each ends the capture itself (reports, then clears the running task).
    QCoro::Task<> captureFullScreen(QPointF pointer);
    QCoro::Task<> captureSelection(bool windowOnly, CapturePurpose purpose, Async::Instant start, QPointF pointer);

    void prewarm();

    QCoro::Task<> requestScreenPermission();
    QCoro::Task<> waitUntilFrontmost(std::optional<Workspace::RunningApplication> application);
    void overlayShown(Async::Instant firstFrame, Async::Instant start);

    TextCapture* text() const;

Q_SIGNALS:
    void currentChanged(bool running);

private:
    void start(const QString& name, std::function<QCoro::Task<>(CaptureCoordinator*, Async::Instant, QPointF)> body);
    QPointF pointerLocation() const;
    CaptureOptions captureOptions(const CapturePreferences& preferences) const;
    void checkPermission();
    QCoro::Task<std::optional<Outcome>> selectionFlow(
        bool windowOnly, CapturePurpose purpose, Async::Instant start, QPointF pointer);
    QCoro::Task<Outcome> fullScreenFlow(QPointF pointer);
    QCoro::Task<> endCapture(std::optional<Outcome> outcome, std::exception_ptr error);
    /// Hands the image to CaptureOutput's whole route and keeps what became of it.
    QCoro::Task<> process(Outcome& outcome, CapturePreferences preferences, QDateTime date);
    void log(const QString& message);

    ScreenCapturing& m_baseCapturer;
    CapturePreferencesStore& m_preferences;
    PermissionsModel& m_permissions;
    DiagnosticsModel& m_diagnostics;
    ClipboardHistory& m_clipboard;
    CaptureOutput& m_output;
    ScreenActivity& m_activity;
    Environment m_env;
    QPointer<TextCapture> m_text;
    bool m_current = false;
    bool m_prewarming = false;
};
