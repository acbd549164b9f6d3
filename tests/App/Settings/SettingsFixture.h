/*
 * Gives each settings test a full set of app services whose platform side runs mostly on fakes.
 * SetUp isolates the test's files, then creates the two stores and the fakes a test may want to
 * steer. environment() wires them into one AppEnvironment on first use and hands the same one back
 * afterwards. The fakes kept as members are shared with that environment, so a test can change a
 * permission or read a counter while the app objects are in use. TearDown drops the environment
 * while the objects it points at are still alive.
 */
#pragma once

#include "App/Settings/ScreenshotKeysState.h"
#include "App/Shell/AppEnvironment.h"
#include "App/Shell/AreaServices.h"
#include "Platform/Async/Clock.h"
#include "Platform/Async/FakeClock.h"
#include "Platform/Audio/FakeCaptureDevices.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Input/FakeDesktopKeyBindings.h"
#include "Platform/Input/FakeKeyGrabber.h"
#include "Platform/Input/Shortcut.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Session/FakePermissionProvider.h"
#include "support/CaptureFakes.h"
#include "support/TestEnvironment.h"
#include "translations/Translations.h"

#include <gtest/gtest.h>

#include <memory>

namespace Mask = Input::ModifierMask;

/// Puts the English interface back at the end of a test that switches languages.
struct EnglishAfter {
    // Being a destructor, this also runs when a failed ASSERT leaves the test early, so Italian
    // can't leak into the next test.
    ~EnglishAfter() { Translations::install(AppLanguage::english); }
};

/// The app's services on fakes, with the settings window's own state store beside them.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because both stores below take their folder from root().
        TestEnvironment::isolate();
        defaults = std::make_unique<Defaults::UserDefaults>(TestEnvironment::root() + "/config", "com.zelvix.vantorelle");
        windowState = std::make_unique<Defaults::UserDefaults>(
            TestEnvironment::root() + "/config", "com.zelvix.vantorelle.windowstate");
        permissions = std::make_shared<FakePermissionProvider>();
        grabber = std::make_shared<Input::FakeKeyGrabber>();
        desktopKeys = std::make_shared<Input::FakeDesktopKeyBindings>();
        devices = std::make_shared<Audio::FakeCaptureDevices>();
    }

    AppEnvironment& environment()
    {
        // Built on first use, so a test can prepare defaults or permissions beforehand; services()
        // comes through here too.
        if (!m_environment) {
            AppPlatform platform;
            // Raw pointers: the fixture goes on owning the store and the clock, and both must
            // outlive the environment.
            platform.defaults = defaults.get();
            platform.clock = &clock;
            platform.pasteboard = std::make_shared<Pasteboard::FakePasteboard>();
            platform.permissionProvider = permissions;
            platform.keyGrabber = grabber;
            platform.desktopKeys = desktopKeys;
            platform.capturer = std::make_shared<FakeCapturer>();
            platform.overlays = std::make_shared<FakeOverlays>();
            platform.preview = std::make_shared<FakePreview>();
            platform.recognizer = std::make_shared<FakeRecognizer>();
            platform.applications = std::make_shared<FakeApplications>();
            platform.alerts = std::make_shared<FakeAlerts>();
            platform.fileManager = std::make_shared<FileManager::FakeFileManager>();
            platform.audioDevices = devices;
            platform.pointerLocation = []() { return std::optional<QPointF>(QPointF(10, 10)); };
            platform.activate = [this]() { ++activations; };
            m_environment = std::make_unique<AppEnvironment>(std::move(platform));
        }
        return *m_environment;
    }

    /// The screenshot-keys screens on the fake clock; the desktop's settings links they open land in `openedLinks`.
    ScreenshotKeysServices services()
    {
        // The callback holds this, so the result must not be used once the test object is gone.
        return { environment().hotkeys(), clock, [this](const QUrl& link) { openedLinks.append(link); } };
    }

    void TearDown() override { m_environment.reset(); }

    Async::FakeClock clock;
    int activations = 0;
    QList<QUrl> openedLinks;
    std::unique_ptr<Defaults::UserDefaults> defaults;
    std::unique_ptr<Defaults::UserDefaults> windowState;
    std::shared_ptr<FakePermissionProvider> permissions;
    std::shared_ptr<Input::FakeKeyGrabber> grabber;
    std::shared_ptr<Input::FakeDesktopKeyBindings> desktopKeys;
    std::shared_ptr<Audio::FakeCaptureDevices> devices;

private:
    std::unique_ptr<AppEnvironment> m_environment;
};
