#include "App/Capture/CaptureCoordinator.h"

#include "App/Capture/TextCapture.h"
#include "App/Common/AlertPresenter.h"
#include "App/Common/DiagnosticsModel.h"
#include "App/Common/FailureText.h"
#include "CaptureKit/CaptureError.h"
#include "CaptureKit/ImageEncoder.h"
#include "ClipboardKit/ClipboardHistory.h"
#include "CoreKit/LatencyStats.h"
#include "CoreKit/Log.h"
#include "CoreKit/SwiftText.h"
#include "PinKit/PinGeometry.h"
#include "Platform/Async/ErrorText.h"
#include "Platform/Async/Run.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Files/FileOperations.h"
#include "PostCaptureKit/PreviewNotice.h"

#include <QFileInfo>

namespace {

const QString pngType = QStringLiteral("public.png");

QCoro::Task<bool> copyAction(QPointer<CaptureCoordinator> weak, PreviewContent content)
{
    if (!weak)
        co_return false;
    if (content.video && content.fileURL)
        co_return weak->copyFile(*content.fileURL);
    auto task = weak->copyImage(content.image, content.scale);
    co_return co_await task;
}

QCoro::Task<std::optional<QUrl>> saveAction(QPointer<CaptureCoordinator> weak, PreviewContent content)
{
    if (!weak)
        co_return std::nullopt;
    auto task = weak->saveImage(content.image, content.transparent, content.scale);
    co_return co_await task;
}

QCoro::Task<> showOnOverlay(std::shared_ptr<SelectionOverlay> overlay, DisplayCapture capture)
{
    overlay->show(capture);
    co_return;
}

} // namespace

// ---- construction ----

CaptureCoordinator::CaptureCoordinator(ScreenCapturing& capturer, CapturePreferencesStore& preferences,
    PermissionsModel& permissions, DiagnosticsModel& diagnostics, ClipboardHistory& clipboard, Environment environment,
    QObject* parent)
    : QObject(parent)
    , m_baseCapturer(capturer)
    , m_preferences(preferences)
    , m_permissions(permissions)
    , m_diagnostics(diagnostics)
    , m_clipboard(clipboard)
    , m_env(std::move(environment))
    , m_previews(m_env.previewsDirectory, *m_env.clock)
{
    if (!m_env.encode)
        m_env.encode = &ImageEncoder::encode;
    if (!m_env.write) {
        m_env.write = [writer = m_writer](QByteArray data, ImageFormat format, QDateTime date, QUrl folder) {
            return writer.write(data, format, date, folder);
        };
    }

    // The card labels: "Capture preview", "Copy", "Copied", "Save", "Saved", "Show in Finder", "Edit", "Pin",
    // "Close", in the interface language.
    m_strings = PreviewStrings::localized();

    QPointer<CaptureCoordinator> weak(this);
    FileManager::FileManager* workspace = &m_env.workspace;
    EditorOpening* editors = &m_env.editors;
    TrimOpening* trims = &m_env.trims;
    const std::function<void()> activate = m_env.activate;
    // The stack keeps these closures for its life; the coroutines take everything by value so that none of them
    // refers to a closure object while suspended.
    m_actions.copy = [weak](PreviewContent content) { return copyAction(weak, std::move(content)); };
    m_actions.save = [weak](PreviewContent content) { return saveAction(weak, std::move(content)); };
    m_actions.showInFinder = [workspace](QUrl file) { workspace->revealInFileManager(file); };
    m_actions.edit = [weak, editors, trims, activate](PreviewContent content) {
        if (activate)
            activate();
        if (!weak)
            return;
        if (!content.video)
            Async::spawn(Log::app(), QStringLiteral("Editing a card"), editors->edit(content));
        else if (content.fileURL)
            Async::spawn(Log::app(), QStringLiteral("Trimming a card's video"),
                trims->open(*content.fileURL, content.displayID));
    };
    m_actions.pin = [weak](PreviewContent content) {
        if (weak)
            weak->pinPreview(content);
    };
    m_actions.open = [workspace](QUrl url) { workspace->openURL(url); };
    // Needs only the folder's rules, not the coordinator, so a card closing late still cleans up.
    m_actions.closed = [previews = m_previews](PreviewContent content) {
        if (content.temporaryFileURL)
            previews.discard(*content.temporaryFileURL);
    };

    m_text = new TextCapture(m_env.recognizer, m_preferences, m_diagnostics, m_env.preview, m_clipboard,
        m_env.workspace, *m_env.clock, this);
}

CaptureCoordinator::~CaptureCoordinator() = default;

// ---- start and end of a capture ----

QPointF CaptureCoordinator::pointerLocation() const
{
    if (m_env.pointerLocation) {
        if (auto location = m_env.pointerLocation())
            return *location;
    }
    return QPointF(0, 0);
}

void CaptureCoordinator::start(
    const QString& name, std::function<QCoro::Task<>(CaptureCoordinator*, Async::Instant, QPointF)> body)
{
    if (m_current)
        return;
    const auto instant = m_env.clock->now();
    const QPointF pointer = pointerLocation();
    m_current = true;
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

QCoro::Task<> CaptureCoordinator::endCapture(std::optional<Outcome> outcome, std::exception_ptr error)
{
    QPointer<CaptureCoordinator> self(this);
    std::exception_ptr reportError;
    try {
        if (error) {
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
                auto task = reportFailure(Step::capture, error);
                co_await task;
            }
        } else if (outcome) {
            auto task = reportStepErrors(*outcome);
            co_await task;
        }
    } catch (...) {
        reportError = std::current_exception();
    }
    // Whatever became of the reports, the capture is over: a capture left running would refuse every later one.
    if (self) {
        m_current = false;
        Q_EMIT currentChanged(false);
    }
    if (reportError)
        std::rethrow_exception(reportError);
}

QCoro::Task<> CaptureCoordinator::reportStepErrors(const Outcome& outcome)
{
    if (outcome.copyError) {
        auto task = reportFailure(Step::copy, outcome.copyError);
        co_await task;
    }
    if (outcome.saveError) {
        auto task = reportFailure(Step::save, outcome.saveError);
        co_await task;
    }
    if (outcome.documentError) {
        auto task = reportFailure(Step::document, outcome.documentError);
        co_await task;
    }
}

void CaptureCoordinator::checkPermission()
{
    m_permissions.refresh();
    if (m_permissions.status(Permission::screenRecording) != PermissionStatus::granted)
        throw CaptureError::permissionDenied();
}

CaptureOptions CaptureCoordinator::captureOptions(const CapturePreferences& preferences) const
{
    // What CapturePreferences::captureOptions would give: the two desktop switches and no own windows yet.
    CaptureOptions options;
    options.hideDesktopIcons = preferences.hideDesktopIcons;
    options.hideDesktopWidgets = preferences.hideDesktopWidgets;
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
    QPointer<CaptureCoordinator> self(this);
    std::optional<Outcome> outcome;
    std::exception_ptr error;
    try {
        auto flow = fullScreenFlow(pointer);
        outcome = co_await flow;
    } catch (...) {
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
    const CapturePreferences preferences = m_preferences.preferences();
    const QDateTime date = m_env.now();
    const auto start = m_env.clock->now();
    const CaptureOptions options = captureOptions(preferences);

    auto captureTask = m_baseCapturer.captureDisplay(pointer, options);
    DisplayCapture capture = co_await captureTask;
    const auto captureDuration = m_env.clock->now() - start;

    Outcome outcome;
    outcome.capture = capture;
    outcome.image = capture.image;
    outcome.scale = capture.scale;
    outcome.displayID = capture.displayID;
    outcome.captureDuration = captureDuration;
    auto processTask = processOutcome(outcome, preferences, date);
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
    overlay->setKeepsFocusAfterAreaSelection(purpose == CapturePurpose::capture && preferences.openEditorAfterCapture);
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
    const std::optional<QPointF> pointerLocation = pointer;
    try {
        auto snapshotTask = m_baseCapturer.snapshot(options, pointerLocation, onDisplay);
        snapshot = co_await snapshotTask;
    } catch (...) {
        snapshotError = std::current_exception();
    }
    if (snapshotError) {
        overlay->cancel();
        std::rethrow_exception(snapshotError);
    }
    const auto t1 = m_env.clock->now() - start;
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
        auto waitTask = waitUntilFrontmost(overlay->previousApp());
        co_await waitTask;
        if (!weak)
            co_return std::nullopt;
        const auto windowStart = m_env.clock->now();
        const bool shadow = purpose == CapturePurpose::text ? false : preferences.includeWindowShadow;
        auto capturing = m_baseCapturer.captureWindow(window->id, shadow);
        WindowCapture capture = co_await capturing;
        QList<QRectF> frames;
        for (const auto& display : snapshot.displays)
            frames.append(display.frame);
        std::optional<quint32> displayID;
        if (const auto index = ScreenGeometry::displayIndex(frames, window->frame.center()))
            displayID = snapshot.displays.at(*index).displayID;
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
        auto processTask = processOutcome(outcome, preferences, date);
        co_await processTask;
    } break;
    case CapturePurpose::text:
        if (m_text)
            Async::spawn(Log::capture(), QStringLiteral("Text recognition"),
                m_text->recognizeText(outcome.image, outcome.displayID, outcome.scale));
        break;
    case CapturePurpose::pin:
        pinCapture(outcome);
        break;
    }
    co_return outcome;
}

QCoro::Task<> CaptureCoordinator::waitUntilFrontmost(std::optional<Workspace::RunningApplication> application)
{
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

void CaptureCoordinator::pinCapture(const Outcome& outcome)
{
    PinContent content { outcome.image, outcome.scale, outcome.window.has_value(), std::nullopt };
    std::optional<QRectF> frame;
    if (outcome.window)
        frame = windowImageFrame(outcome.window->image, outcome.window->frame, outcome.window->scale);
    else
        frame = outcome.sourceFrame();
    if (frame)
        frame = ScreenGeometry::flip(*frame, m_env.mainDisplayHeight());
    m_env.pins.pin(content, frame, std::nullopt);
}

// ---- prewarming and delivery ----

void CaptureCoordinator::prewarm()
{
    m_env.overlays.prewarmPanels();
    if (m_prewarming || m_permissions.status(Permission::screenRecording) != PermissionStatus::granted)
        return;
    m_prewarming = true;
    Async::spawn(Log::capture(), QStringLiteral("Capture prewarm"), m_baseCapturer.prewarm());
}

QCoro::Task<> CaptureCoordinator::deliverImage(QImage image, quint32 displayID, double scale)
{
    const CapturePreferences preferences = m_preferences.preferences();
    Outcome outcome;
    outcome.image = std::move(image);
    outcome.scale = scale;
    outcome.displayID = displayID;
    auto processTask = processOutcome(outcome, preferences, m_env.now());
    co_await processTask;
    auto reportTask = reportStepErrors(outcome);
    co_await reportTask;
}

// ---- pipeline ----

std::optional<QRectF> CaptureCoordinator::Outcome::sourceFrame() const
{
    if (window || !capture)
        return std::nullopt;
    if (!selection)
        return capture->frame;
    const auto pixels = ScreenGeometry::pixelRect(
        selection->globalRect, capture->frame, capture->scale, capture->image.width(), capture->image.height());
    if (pixels)
        return ScreenGeometry::globalRect(QRectF(*pixels), capture->frame, capture->scale);
    return selection->globalRect;
}

PreviewContent CaptureCoordinator::previewContent(const Outcome& outcome)
{
    PreviewContent content;
    content.image = outcome.image;
    content.scale = outcome.scale;
    content.displayID = outcome.displayID;
    content.transparent = outcome.window.has_value();
    content.fileURL = outcome.fileURL;
    content.temporaryFileURL = outcome.temporaryFileURL;
    content.sourceFrame = outcome.sourceFrame();
    if (outcome.window)
        content.windowFrame = outcome.window->frame;
    return content;
}

QCoro::Task<QByteArray> CaptureCoordinator::encodeInBackground(
    QImage image, ImageFormat format, bool transparent, double scale)
{
    auto encoding = Async::onWorker([encode = m_env.encode, image = std::move(image), format, transparent, scale]() {
        return encode(image, format, transparent, scale);
    });
    co_return co_await encoding;
}

QCoro::Task<QUrl> CaptureCoordinator::saveDocument(
    QImage image, double scale, QUrl file, QByteArray written, std::optional<QByteArray> pngBytes)
{
    DocumentPackage::Original original;
    if (ImageFormat::fromFileExtension(QFileInfo(file.toLocalFile()).suffix()) == ImageFormat(ImageFormat::png))
        original = DocumentPackage::Original::fromPNGFile(file);
    else if (pngBytes)
        original = DocumentPackage::Original::fromPNGData(*pngBytes);
    else
        original = DocumentPackage::Original::fromImage(image);
    AnnotationDocument document;
    document.imageSize = QSizeF(image.width(), image.height());
    document.scale = scale;
    auto task = m_env.documents.save(document, original, file, written);
    co_return co_await task;
}

QCoro::Task<> CaptureCoordinator::processOutcome(Outcome& outcome, CapturePreferences preferences, QDateTime date)
{
    std::optional<QByteArray> pngBytes;
    const bool transparent = outcome.window.has_value();

    if (preferences.copyToClipboard) {
        try {
            auto task = encodeInBackground(outcome.image, ImageFormat::png, false, outcome.scale);
            pngBytes = co_await task;
            m_clipboard.writeToPasteboard({ PasteboardData { pngType, *pngBytes } });
        } catch (...) {
            outcome.copyError = std::current_exception();
        }
    }

    if (preferences.saveAutomatically) {
        std::optional<QByteArray> bytes;
        try {
            if (preferences.format == ImageFormat::png && pngBytes) {
                bytes = pngBytes;
            } else {
                auto task = encodeInBackground(outcome.image, preferences.format, transparent, outcome.scale);
                bytes = co_await task;
            }
            auto writeTask = m_env.write(*bytes, preferences.format, date, preferences.captureFolder());
            outcome.fileURL = co_await writeTask;
        } catch (...) {
            outcome.saveError = std::current_exception();
        }
        if (outcome.fileURL && preferences.saveEditableDocument) {
            try {
                auto task = saveDocument(outcome.image, outcome.scale, *outcome.fileURL, *bytes, pngBytes);
                outcome.documentURL = co_await task;
            } catch (...) {
                outcome.documentError = std::current_exception();
            }
        }
    } else if (preferences.showPreview && !preferences.openEditorAfterCapture) {
        try {
            QByteArray bytes;
            if (preferences.format == ImageFormat::png && pngBytes) {
                bytes = *pngBytes;
            } else {
                auto task = encodeInBackground(outcome.image, preferences.format, transparent, outcome.scale);
                bytes = co_await task;
            }
            const QUrl folder = QUrl::fromLocalFile(m_previews.makeFolder());
            auto writeTask = m_env.write(bytes, preferences.format, date, folder);
            outcome.temporaryFileURL = co_await writeTask;
        } catch (...) {
            Log::capture().error(
                QStringLiteral("Temporary file for the preview failed: ") + Async::errorText(std::current_exception()));
        }
    }

    const PreviewContent content = previewContent(outcome);
    if (preferences.openEditorAfterCapture) {
        EditorInput input;
        input.image = outcome.image;
        input.scale = outcome.scale;
        input.displayID = outcome.displayID;
        input.transparent = transparent;
        input.fileURL = outcome.fileURL;
        input.documentURL = outcome.documentURL;
        m_env.editors.open(input);
    } else if (preferences.showPreview) {
        const auto delay = preferences.previewCloseDelay.duration();
        m_env.preview.show(content, delay ? std::optional<Async::Duration>(*delay) : std::nullopt);
    }
}

QCoro::Task<bool> CaptureCoordinator::copyImage(QImage image, double scale)
{
    QByteArray bytes;
    std::exception_ptr failure;
    try {
        auto task = encodeInBackground(image, ImageFormat::png, false, scale);
        bytes = co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto task = reportFailure(Step::copy, failure);
        co_await task;
        co_return false;
    }
    co_return m_clipboard.writeToPasteboard({ PasteboardData { pngType, bytes } });
}

QCoro::Task<std::optional<QUrl>> CaptureCoordinator::saveImage(QImage image, bool transparent, double scale)
{
    const CapturePreferences preferences = m_preferences.preferences();
    QByteArray bytes;
    QUrl file;
    std::exception_ptr failure;
    try {
        auto task = encodeInBackground(image, preferences.format, transparent, scale);
        bytes = co_await task;
        auto writeTask = m_env.write(bytes, preferences.format, m_env.now(), preferences.captureFolder());
        file = co_await writeTask;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto task = reportFailure(Step::save, failure);
        co_await task;
        co_return std::nullopt;
    }
    if (preferences.saveEditableDocument) {
        try {
            auto task = saveDocument(image, scale, file, bytes, std::nullopt);
            co_await task;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            auto task = reportFailure(Step::document, failure);
            co_await task;
        }
    }
    co_return file;
}

bool CaptureCoordinator::copyFile(const QUrl& file)
{
    return m_clipboard.writeToPasteboard({
        PasteboardData { QStringLiteral("public.file-url"), file.toString(QUrl::FullyEncoded).toUtf8() },
        PasteboardData { QStringLiteral("public.utf8-plain-text"), file.fileName().toUtf8() },
    });
}

void CaptureCoordinator::pinPreview(const PreviewContent& content)
{
    PinContent pin { content.image, content.scale, content.transparent, content.fileURL };
    std::optional<QRectF> frame = content.sourceFrame;
    if (!frame && content.windowFrame)
        frame = windowImageFrame(content.image, *content.windowFrame, content.scale);
    if (frame)
        frame = ScreenGeometry::flip(*frame, m_env.mainDisplayHeight());
    m_env.pins.pin(pin, frame, std::nullopt);
}

QRectF CaptureCoordinator::windowImageFrame(const QImage& image, const QRectF& windowFrame, double scale)
{
    const double safeScale = scale > 0 ? scale : 1;
    const QSizeF imageSize(image.width() / safeScale, image.height() / safeScale);
    // Where no clear shadow edge is found, the window is taken to sit in the middle of its shadow.
    const auto insets = PinGeometry::windowShadowInsets(image, windowFrame.size(), safeScale);
    const double left = insets ? insets->first : (imageSize.width() - windowFrame.width()) / 2;
    const double top = insets ? insets->second : (imageSize.height() - windowFrame.height()) / 2;
    return QRectF(windowFrame.x() - left, windowFrame.y() - top, imageSize.width(), imageSize.height());
}

void CaptureCoordinator::discardTemporaryFile(const PreviewContent& content)
{
    if (content.temporaryFileURL)
        m_previews.discard(*content.temporaryFileURL);
}

void CaptureCoordinator::removePreviews()
{
    m_previews.removeAll();
}

// ---- permission and failures ----

QCoro::Task<> CaptureCoordinator::requestScreenPermission()
{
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

QString CaptureCoordinator::stepName(Step step)
{
    switch (step) {
    case Step::capture:
        return QStringLiteral("capture");
    case Step::copy:
        return QStringLiteral("copy");
    case Step::save:
        return QStringLiteral("save");
    case Step::document:
        return QStringLiteral("document");
    }
    return {};
}

QCoro::Task<> CaptureCoordinator::reportFailure(Step step, std::exception_ptr error)
{
    Log::capture().error(QStringLiteral("Capture step %1 failed: %2").arg(stepName(step), Async::errorText(error)));
    QString title;
    switch (step) {
    case Step::capture:
        title = tr("Couldn't capture the screen");
        break;
    case Step::copy:
        title = tr("Couldn't copy the capture");
        break;
    case Step::save:
        title = tr("Couldn't save the capture");
        break;
    case Step::document:
        title = tr("Couldn't save the editable document");
        break;
    }
    auto task = m_env.alerts.showWarning(title, FailureText::userMessage(error));
    co_await task;
}
