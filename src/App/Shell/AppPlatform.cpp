/*
 * Builds the set of system services the app runs on: defaults, clock, pasteboard, permissions,
 * keys, capture, preview, text recognition and others. Defaults, clock and workspace are shared
 * instances that the platform only points to, while the objects made here are held by shared
 * pointers. The last few entries are functions, so the pointer position and the window list are
 * read at each call and not when the platform is built.
 */
#include "App/Common/AlertPresenter.h"
#include "App/Shell/AppEnvironment.h"
#include "CaptureKit/ScreenCaptureService.h"
#include "CaptureKit/WindowLevels.h"
#include "OverlayKit/AreaSelectionOverlay.h"
#include "Platform/Audio/PulseAudioDevices.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Input/DesktopKeyBindings.h"
#include "Platform/Input/X11KeyGrabber.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Screen/ScreenCoordinates.h"
#include "Platform/Session/SystemPermissionProvider.h"
#include "Platform/Session/SystemSettings.h"
#include "Platform/Workspace/Workspace.h"
#include "PostCaptureKit/PreviewPanel.h"
#include "PostCaptureKit/PreviewStack.h"
#include "PostCaptureKit/SystemPreviewScreens.h"
#include "RecognitionKit/TextRecognizer.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

AppPlatform AppPlatform::system()
{
    AppPlatform platform;
    platform.defaults = &Defaults::UserDefaults::standard();
    platform.clock = &Async::ContinuousClock::shared();
    platform.pasteboard = std::make_shared<Pasteboard::SystemPasteboard>();
    platform.permissionProvider = std::make_shared<SystemPermissionProvider>();
    platform.keyGrabber = std::make_shared<Input::X11KeyGrabber>();
    platform.desktopKeys = std::make_shared<Input::GSettingsKeyBindings>();
    // The process id and the window levels are read once, here, and handed to the capture service.
    platform.capturer = std::make_shared<ScreenCaptureService>(
        static_cast<qint32>(QCoreApplication::applicationPid()), WindowLevels::current());
    platform.overlays = std::make_shared<AreaSelectionOverlays>();
    // The stack below is built from the dereferenced screens, panels and clock, so all three must
    // exist before it. Moving the two shared pointers into the platform afterwards leaves the
    // objects themselves in place.
    auto screens = std::make_shared<SystemPreviewScreens>();
    auto panels = std::make_shared<PreviewPanelMaker>(*screens);
    platform.preview = std::make_shared<PreviewStack>(
        PreviewStrings::localized(), PreviewActions(), PreviewLayout(), *screens, *panels, *platform.clock);
    platform.previewScreens = std::move(screens);
    platform.previewPanels = std::move(panels);
    platform.recognizer = std::make_shared<TextRecognizer>();
    platform.visionEngine = Vision::systemEngine();
    // The empty deleter keeps the last shared pointer from deleting a shared instance it doesn't
    // own.
    platform.applications = std::shared_ptr<Workspace::Workspace>(&Workspace::X11Workspace::shared(), [](auto*) {});
    platform.alerts = std::make_shared<MessageBoxAlertPresenter>();
    platform.fileManager = std::make_shared<FileManager::SystemFileManager>();
    platform.audioDevices = std::make_shared<Audio::PulseAudioDevices>();
    platform.pointerLocation = []() -> std::optional<QPointF> {
        return Screen::ScreenCoordinates::toGlobal(QPointF(QCursor::pos()));
    };
    platform.openPermissionSettings = [](Permission permission) { Session::openSystemSettings(permission.settingsURL()); };
    // Brings forward the first visible top-level window whose frame lies on a display, then stops.
    // Hidden windows and those placed off every display are passed over; with no match nothing
    // happens.
    platform.activate = []() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && Screen::ScreenCoordinates::isOnAnyDisplay(window->frameGeometry())) {
                window->raise();
                window->activateWindow();
                return;
            }
        }
    };
    return platform;
}
