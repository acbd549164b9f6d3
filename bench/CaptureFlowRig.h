#pragma once

// The still-capture flow as the app builds it, saving PNG files into a temporary folder and copying to the real
// clipboard, without cards, documents, text recognition or pins: what the capture benchmarks time.

#include "App/Capture/CaptureCoordinator.h"
#include "App/Capture/TextCapture.h"
#include "App/Common/AlertPresenter.h"
#include "App/Common/DiagnosticsModel.h"
#include "App/Common/ScreenActivity.h"
#include "App/Common/TrimOpening.h"
#include "App/Editor/EditorCoordinator.h"
#include "CaptureKit/ScreenCaptureService.h"
#include "CaptureKit/WindowLevels.h"
#include "ClipboardKit/ClipboardHistory.h"
#include "OverlayKit/SelectionOverlay.h"
#include "PinKit/Pinning.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Session/FakePermissionProvider.h"
#include "Platform/Workspace/Workspace.h"
#include "PostCaptureKit/PreviewPresenting.h"
#include "RecognitionKit/TextRecognizing.h"
#include "ZevizuZur/DocumentLibrary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include <unistd.h>

namespace BenchCapture {

class NoAlerts final : public AlertPresenter {
public:
    // A count above zero after the loop is the sign that a capture did not go through, as nothing
    // appears on screen.
    int shown = 0;
    QCoro::Task<> showWarning(QString, QString) override
    {
        ++shown;
        co_return;
    }
};

struct CaptureFlowRig {
    // First, so that it is destroyed last: the directory is removed when nothing above it in use
    // remains.
    QTemporaryDir folder;
    // A subfolder of its own, so clearCaptures() does not delete the documents or defaults kept
    // beside it.
    QString captures = folder.path() + QStringLiteral("/Captures");
    Pasteboard::SystemPasteboard pasteboard;
    // The lambda holds `this`, so the rig has to stay at its address while the model lives.
    DiagnosticsModel diagnostics { pasteboard, [this] { return folder.path(); } };
    ClipboardHistory clipboard { pasteboard, QStringLiteral("com.zelvix.vantorelle") };
    std::shared_ptr<DocumentLibrary> library
        = std::make_shared<DocumentLibrary>(folder.path() + QStringLiteral("/Documents"));
    EditorCoordinator editors { library };
    Defaults::UserDefaults defaults { folder.path(), QStringLiteral("bench") };
    CapturePreferencesStore preferences { defaults };
    // Granted before the permissions model is made from it, so the outcome does not hang on what
    // the session allows.
    std::shared_ptr<FakePermissionProvider> provider = [] {
        auto provider = std::make_shared<FakePermissionProvider>();
        provider->setStatus(Permission::screenRecording, PermissionStatus::granted);
        return provider;
    }();
    PermissionsModel permissions { provider };
    ScreenCaptureService capturer { qint32(::getpid()), WindowLevels::current() };
    NullAreaSelecting areas;
    NullPreviewPresenter preview;
    NullTextRecognizer recognizer;
    NoAlerts alerts;
    FileManager::FakeFileManager files;
    NullPinning pins;
    NullTrimOpening trims;
    CaptureOutput::Environment route { preview, alerts, files, editors, *library, pins, trims };
    CaptureCoordinator::Environment environment { areas, preview, recognizer, Workspace::X11Workspace::shared(),
        files, pins };
    ScreenActivity activity;
    // Pointers, as both wait for the changed preferences. The coordinator uses `*output`, so it
    // stands below it and goes first.
    std::unique_ptr<CaptureOutput> output;
    std::unique_ptr<CaptureCoordinator> coordinator;

    CaptureFlowRig()
    {
        preferences.modify([&](CapturePreferences& p) {
            p.saveFolder = QUrl::fromLocalFile(captures);
            p.showPreview = false;
            p.saveEditableDocument = false;
        });
        output = std::make_unique<CaptureOutput>(preferences, clipboard, route);
        coordinator = std::make_unique<CaptureCoordinator>(
            capturer, preferences, permissions, diagnostics, clipboard, *output, activity, environment);
    }

    /// Removes the saved files; the size of the last one.
    qint64 clearCaptures() const
    {
        // Stays 0 when the folder is empty or does not exist; "last" goes by the listing's name
        // order.
        qint64 bytes = 0;
        for (const QFileInfo& file : QDir(captures).entryInfoList(QDir::Files)) {
            bytes = file.size();
            QFile::remove(file.filePath());
        }
        return bytes;
    }
};

} // namespace BenchCapture
