#pragma once

#include "App/Capture/CaptureCoordinator.h"
#include "App/Capture/CaptureOpener.h"
#include "App/Capture/TextCapture.h"
#include "App/Clipboard/HistoryPanelController.h"
#include "App/Common/DiagnosticsModel.h"
#include "App/Common/ScreenPicking.h"
#include "App/Common/ScreenActivity.h"
#include "App/Editor/EditorCoordinator.h"
#include "App/Help/UpdateController.h"
#include "App/Output/CaptureOutput.h"
#include "App/Recording/RecordingCoordinator.h"
#include "App/Scrolling/ScrollingCapturing.h"
#include "App/Scrolling/ScrollingCoordinator.h"
#include "App/Shell/TermsWindowOpener.h"
#include "App/Trim/TrimCoordinator.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "CaptureKit/ScreenCapturing.h"
#include "ClipboardKit/ClipboardHistory.h"
#include "ClipboardKit/ClipboardSettingsStore.h"
#include "CoreKit/TermsAcceptance.h"
#include "HotkeysKit/HotkeyCenter.h"
#include "PermissionsKit/PermissionsModel.h"
#include "PinKit/PinBoard.h"
#include "RecordingKit/MicrophoneList.h"
#include "RecordingKit/RecordingPreferencesStore.h"

#include "Platform/Vision/VisionEngine.h"

#include <QObject>

#include <memory>

class AlertPresenter;
class RecordingAlerts;
namespace Audio {
class CaptureDevices;
}
namespace Defaults {
class UserDefaults;
}
namespace FileManager {
class FileManager;
}
namespace Input {
class DesktopKeyBindings;
class GlobalShortcuts;
class KeyGrabber;
}
namespace Pasteboard {
class Pasteboard;
}
namespace Workspace {
class Workspace;
}
class PreviewPanelFactory;
class PreviewScreens;

/// The real components the services run on. `system()` picks the Linux ones; tests hand in fakes.
struct AppPlatform {
    Defaults::UserDefaults* defaults = nullptr;
    std::shared_ptr<Pasteboard::Pasteboard> pasteboard;
    std::shared_ptr<PermissionProviding> permissionProvider;
    std::shared_ptr<Input::KeyGrabber> keyGrabber;
    /// The desktop's own shortcut settings; none: the desktop names none of its keys.
    std::shared_ptr<Input::DesktopKeyBindings> desktopKeys;
    std::shared_ptr<ScreenCapturing> capturer;
    std::shared_ptr<AreaSelecting> overlays;
    /// What the preview cards stand on; declared before `preview`, which refers to them and goes first.
    std::shared_ptr<PreviewScreens> previewScreens;
    std::shared_ptr<PreviewPanelFactory> previewPanels;
    std::shared_ptr<PreviewPresenting> preview;
    std::shared_ptr<TextRecognizing> recognizer;
    /// What the clipboard image reader reads text and codes with; none: copied images are not read.
    std::shared_ptr<Vision::Engine> visionEngine;
    std::shared_ptr<Workspace::Workspace> applications;
    /// The clipboard archive's key; none: the user's keyring.
    std::shared_ptr<const ClipboardKeyProviding> clipboardKeys;
    std::shared_ptr<AlertPresenter> alerts;
    /// The recording flow's questions and alerts; none: message boxes.
    std::shared_ptr<RecordingAlerts> recordingAlerts;
    std::shared_ptr<FileManager::FileManager> fileManager;
    /// The sound system's microphones; none: no microphones.
    std::shared_ptr<Audio::CaptureDevices> audioDevices;
    Async::Clock* clock = nullptr;
    /// The pointer in global display space; none when it cannot be read.
    std::function<std::optional<QPointF>()> pointerLocation;
    /// Opens a desktop settings page for a permission.
    std::function<void(Permission)> openPermissionSettings;
    /// Brings the app to the front.
    std::function<void()> activate;

    /// The Linux components: X11 screen, overlay and keys, the X11 clipboard, the session's permission answers.
    static AppPlatform system();
};

/// Builds, owns and wires every long-lived service of the app, once, on the GUI thread. Building it starts none of
/// the user-facing work: nothing is bound, polled, restored or prewarmed until the delegate starts the services.
class AppEnvironment : public QObject {
    Q_OBJECT
public:
    explicit AppEnvironment(AppPlatform platform, QObject* parent = nullptr);
    ~AppEnvironment() override;

    /// Application Support/<bundle id>/<name>: only the path, nothing is created.
    static QString storeDirectory(const QString& name);
    static QString pinsDirectory();
    static QString clipboardDirectory();
    static QString recordingsDirectory();
    static QString documentsDirectory();
    static const PinStrings& pinStrings();

    TermsAcceptance& terms() { return *m_terms; }
    TermsWindowOpener& termsWindow() { return m_termsWindow; }
    PermissionsModel& permissions() { return *m_permissions; }
    DiagnosticsModel& diagnostics() { return *m_diagnostics; }
    HotkeyCenter& hotkeys() { return *m_hotkeys; }
    CapturePreferencesStore& capturePreferences() { return *m_capturePreferences; }
    ScreenCapturing& capturer() { return *m_platform.capturer; }
    ClipboardSettingsStore& clipboardSettings() { return *m_clipboardSettings; }
    ClipboardHistory& clipboard() { return *m_clipboard; }
    HistoryPanelController& historyPanel() { return *m_historyPanel; }
    EditorCoordinator& editors() { return *m_editors; }
    EditorDefaultsStore& editorDefaults() { return *m_editorDefaults; }
    CaptureOutput& output() { return *m_output; }
    CaptureCoordinator& capture() { return *m_capture; }
    PinBoard& pins() { return *m_pins; }
    RecordingPreferencesStore& recordingPreferences() { return *m_recordingPreferences; }
    MicrophoneList& microphones() { return *m_microphones; }
    RecordingCoordinator& recording() { return *m_recording; }
    TrimCoordinator& trims() { return *m_trims; }
    CaptureOpener& opener() { return *m_opener; }
    ScrollingCoordinator& scrolling() { return *m_scrolling; }
    UpdateController& updates() { return *m_updates; }

    const AppPlatform& platform() const { return m_platform; }
    /// The reader that hands clipboard images to text recognition.
    std::shared_ptr<ClipboardImageReading> clipboardImageReader();

private:
    void observeRestoresPins();
    PinActions pinActions();

    AppPlatform m_platform;
    TermsWindowOpener m_termsWindow;
    /// Which screen-reading flow runs; declared before the flows, which report to it until they go.
    ScreenActivity m_screenActivity;
    std::unique_ptr<PermissionsModel> m_permissions;
    std::unique_ptr<DiagnosticsModel> m_diagnostics;
    std::unique_ptr<Input::GlobalShortcuts> m_shortcuts;
    std::unique_ptr<HotkeyCenter> m_hotkeys;
    std::unique_ptr<CapturePreferencesStore> m_capturePreferences;
    std::unique_ptr<ClipboardSettingsStore> m_clipboardSettings;
    std::unique_ptr<RecordingPreferencesStore> m_recordingPreferences;
    std::unique_ptr<MicrophoneList> m_microphones;
    std::unique_ptr<TermsAcceptance> m_terms;
    std::unique_ptr<UpdateController> m_updates;
    std::unique_ptr<ClipboardHistory> m_clipboard;
    std::unique_ptr<HistoryPanelController> m_historyPanel;
    std::unique_ptr<EditorDefaultsStore> m_editorDefaults;
    std::unique_ptr<EditorCoordinator> m_editors;
    std::unique_ptr<PinBoard> m_pins;
    std::unique_ptr<TrimCoordinator> m_trims;
    std::unique_ptr<CaptureOutput> m_output;
    std::unique_ptr<CaptureCoordinator> m_capture;
    /// What the recording's and the scrolling capture's live selections are made on; outlives both flows.
    std::unique_ptr<ScreenPicking> m_screens;
    EngineRecorders m_recorders;
    std::unique_ptr<RecordingCoordinator> m_recording;
    std::unique_ptr<CaptureOpener> m_opener;
    std::unique_ptr<ScrollingCapturing> m_scrollingCapturing;
    std::unique_ptr<ScrollingCoordinator> m_scrolling;
};
