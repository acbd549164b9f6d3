// A full-screen capture through the coordinator to a PNG file and the clipboard, as the user's shortcut runs it, of a
// busy desktop (bench/helper/BusyScreen.cpp).
#include "App/Capture/AlertPresenter.h"
#include "App/Capture/CaptureCoordinator.h"
#include "App/Capture/TextCapture.h"
#include "App/Editor/EditorCoordinator.h"
#include "App/Shell/DiagnosticsModel.h"
#include "App/Trim/TrimOpening.h"
#include "CaptureKit/ImageEncoder.h"
#include "CaptureKit/ScreenCaptureService.h"
#include "CaptureKit/WindowLevels.h"
#include "ClipboardKit/ClipboardHistory.h"
#include "OverlayKit/SelectionOverlay.h"
#include "PinKit/Pinning.h"
#include "Platform/Async/Run.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Session/FakePermissionProvider.h"
#include "Platform/Workspace/Workspace.h"
#include "PostCaptureKit/PreviewPresenting.h"
#include "RecognitionKit/TextRecognizing.h"
#include "ZevizuZur/DocumentLibrary.h"

#include "BusyScreenProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

using BenchScreens::BusyScreen;

class NoAlerts final : public AlertPresenter {
public:
    int shown = 0;
    QCoro::Task<> showWarning(QString, QString) override
    {
        ++shown;
        co_return;
    }
};

void BM_FullScreenCaptureToFile(benchmark::State& state)
{
    BusyScreen busy;
    if (!busy.showFor(state))
        return;
    QTemporaryDir folder;
    Pasteboard::SystemPasteboard pasteboard;
    DiagnosticsModel diagnostics(pasteboard, [&] { return folder.path(); });
    ClipboardHistory clipboard(pasteboard, QStringLiteral("com.zelvix.vantorelle"));
    auto library = std::make_shared<DocumentLibrary>(folder.path() + QStringLiteral("/Documents"));
    EditorCoordinator editors(library);
    Defaults::UserDefaults defaults(folder.path(), QStringLiteral("bench"));
    CapturePreferencesStore preferences(defaults);
    preferences.modify([&](CapturePreferences& p) {
        p.saveFolder = QUrl::fromLocalFile(folder.path() + QStringLiteral("/Captures"));
        p.showPreview = false;
        p.saveEditableDocument = false;
    });
    auto provider = std::make_shared<FakePermissionProvider>();
    provider->setStatus(Permission::screenRecording, PermissionStatus::granted);
    PermissionsModel permissions(provider);
    ScreenCaptureService capturer(qint32(::getpid()), WindowLevels::current());
    NullAreaSelecting areas;
    NullPreviewPresenter preview;
    NullTextRecognizer recognizer;
    NoAlerts alerts;
    FileManager::FakeFileManager files;
    NullPinning pins;
    NullTrimOpening trims;
    CaptureCoordinator::Environment environment { areas, preview, recognizer, Workspace::X11Workspace::shared(), alerts,
        files, editors, *library, pins, trims };
    CaptureCoordinator coordinator(capturer, preferences, permissions, diagnostics, clipboard, environment);

    qint64 bytes = 0;
    for (auto _ : state) {
        Async::waitFor(coordinator.captureFullScreen(QPointF(10, 10)));
        state.PauseTiming();
        const QStringList files = QDir(folder.path() + QStringLiteral("/Captures")).entryList(QDir::Files);
        for (const QString& name : files) {
            const QString path = folder.path() + QStringLiteral("/Captures/") + name;
            bytes = QFileInfo(path).size();
            QFile::remove(path);
        }
        state.ResumeTiming();
    }
    state.counters["file_bytes"] = double(bytes);
    if (alerts.shown > 0)
        state.SkipWithError("a capture step failed");
}

// The PNG encode alone of the same busy desktop: most of the time above, and the part that decides the file's size.
void BM_EncodeBusyScreenPng(benchmark::State& state)
{
    BusyScreen busy;
    if (!busy.showFor(state))
        return;
    ScreenCaptureService capturer(qint32(::getpid()), WindowLevels::current());
    const DisplayCapture capture = Async::waitFor(capturer.captureDisplay(QPointF(10, 10), {}));
    qint64 bytes = 0;
    for (auto _ : state)
        bytes = ImageEncoder::encode(capture.image, ImageFormat::png, false, capture.scale).size();
    state.counters["file_bytes"] = double(bytes);
}

} // namespace

// Timed in real time: the coordinator's own thread mostly waits for the capture and the encoder.
BENCHMARK(BM_FullScreenCaptureToFile)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_EncodeBusyScreenPng)->Unit(benchmark::kMillisecond)->UseRealTime();
