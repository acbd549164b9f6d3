#pragma once

#include "App/Capture/CapturePurpose.h"
#include "App/Capture/PreviewsFolder.h"
#include "App/Common/TrimOpening.h"
#include "CaptureKit/CaptureFileWriter.h"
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
#include "ZevizuZur/DocumentStoring.h"
#include "ZevizuZur/EditorOpening.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class AlertPresenter;
class ClipboardHistory;
class DiagnosticsModel;
class TextCapture;
namespace FileManager {
class FileManager;
}

/// Runs every still capture from its request until its result has been handed on: the permission check, the
/// frozen selection or the full screen, the post-capture pipeline (copy, save, editable document, editor or
/// card), text and pin captures, and one alert per failed step. One instance for the life of the app; GUI thread.
class CaptureCoordinator : public QObject {
    Q_OBJECT
public:
    using Selection = SelectionOverlay::Selection;

    /// The record of one capture, completed by the pipeline.
    struct Outcome {
        std::optional<DisplayCapture> capture;
        std::optional<Selection> selection;
        std::optional<WindowCapture> window;
        QImage image;
        double scale = 1;
        std::optional<quint32> displayID;
        Async::Duration captureDuration { 0 };
        std::optional<QUrl> fileURL;
        std::optional<QUrl> documentURL;
        std::optional<QUrl> temporaryFileURL;
        std::exception_ptr copyError;
        std::exception_ptr saveError;
        std::exception_ptr documentError;

        /// Where the captured image was on screen, in global points; none for windows and delivered images.
        std::optional<QRectF> sourceFrame() const;
    };

    enum class Step { capture, copy, save, document };
    static QString stepName(Step step);

    using Encode = std::function<QByteArray(const QImage&, ImageFormat, bool transparent, double scale)>;
    using Write = std::function<QCoro::Task<QUrl>(QByteArray, ImageFormat, QDateTime, QUrl folder)>;

    /// The subsystems behind the flow's seams, and the clocks.
    struct Environment {
        AreaSelecting& overlays;
        PreviewPresenting& preview;
        TextRecognizing& recognizer;
        Workspace::Workspace& applications;
        AlertPresenter& alerts;
        FileManager::FileManager& workspace;
        EditorOpening& editors;
        DocumentStoring& documents;
        Pinning& pins;
        TrimOpening& trims;
        Async::Clock* clock = &Async::ContinuousClock::shared();
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
        /// The pointer in global display space; none when it cannot be read.
        std::function<std::optional<QPointF>()> pointerLocation = [] { return std::optional<QPointF>(); };
        std::function<double()> mainDisplayHeight = [] { return ScreenGeometry::mainDisplayHeight(); };
        /// The instruction line the overlay of a mode reads out (its accessibility help); none when unset.
        std::function<QString(SelectionOverlay::Mode)> overlayHint = {};
        /// Opens the settings page of a permission (the desktop's own, where there is one).
        std::function<void(Permission)> openPermissionSettings = {};
        /// Brings the app to the front.
        std::function<void()> activate = [] {};
        Encode encode = {};
        Write write = {};
        QString previewsDirectory = PreviewsFolder::defaultDirectory();
    };

    CaptureCoordinator(ScreenCapturing& capturer, CapturePreferencesStore& preferences, PermissionsModel& permissions,
        DiagnosticsModel& diagnostics, ClipboardHistory& clipboard, Environment environment,
        QObject* parent = nullptr);
    ~CaptureCoordinator() override;

    // Start operations: each does nothing while a capture runs.
    void startFullScreenCapture();
    void startAreaCapture();
    void startWindowCapture();
    void startTextCapture();
    void startPinCapture();

    /// True while a capture task runs (from its request until its last alert was dismissed).
    bool hasCurrent() const { return m_current; }

    // The capture tasks; each ends the capture itself (reports, then clears the running task).
    QCoro::Task<> captureFullScreen(QPointF pointer);
    QCoro::Task<> captureSelection(bool windowOnly, CapturePurpose purpose, Async::Instant start, QPointF pointer);

    void prewarm();
    QCoro::Task<> deliverImage(QImage image, quint32 displayID, double scale);

    QCoro::Task<> processOutcome(Outcome& outcome, CapturePreferences preferences, QDateTime date);
    QCoro::Task<bool> copyImage(QImage image, double scale);
    QCoro::Task<std::optional<QUrl>> saveImage(QImage image, bool transparent, double scale);
    bool copyFile(const QUrl& file);
    QCoro::Task<> requestScreenPermission();
    QCoro::Task<> reportFailure(Step step, std::exception_ptr error);
    void removePreviews();
    void discardTemporaryFile(const PreviewContent& content);
    void pinPreview(const PreviewContent& content);
    static QRectF windowImageFrame(const QImage& image, const QRectF& windowFrame, double scale);
    QCoro::Task<> waitUntilFrontmost(std::optional<Workspace::RunningApplication> application);
    void overlayShown(Async::Instant firstFrame, Async::Instant start);

    static PreviewContent previewContent(const Outcome& outcome);
    /// One alert per step error of the outcome, in the order copy, save, document, each after the previous one
    /// was dismissed.
    QCoro::Task<> reportStepErrors(const Outcome& outcome);

    PreviewStrings previewStrings() const { return m_strings; }
    PreviewActions previewActions() const { return m_actions; }
    const PreviewsFolder& previews() const { return m_previews; }
    TextCapture* text() const { return m_text; }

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
    void pinCapture(const Outcome& outcome);
    QCoro::Task<QByteArray> encodeInBackground(QImage image, ImageFormat format, bool transparent, double scale);
    QCoro::Task<QUrl> saveDocument(
        QImage image, double scale, QUrl file, QByteArray written, std::optional<QByteArray> pngBytes);
    void log(const QString& message);

    ScreenCapturing& m_baseCapturer;
    CapturePreferencesStore& m_preferences;
    PermissionsModel& m_permissions;
    DiagnosticsModel& m_diagnostics;
    ClipboardHistory& m_clipboard;
    Environment m_env;
    CaptureFileWriter m_writer;
    PreviewsFolder m_previews;
    PreviewStrings m_strings;
    PreviewActions m_actions;
    QPointer<TextCapture> m_text;
    bool m_current = false;
    bool m_prewarming = false;
};
