// The app as a new user meets it: started by the README's run command, in the test session's desktop.
#include "support/AppSession.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Input/KeySynthesizer.h"
#include "Platform/Input/Shortcut.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace AppSession;

TEST(AppSession, ANewUserAcceptsTheTermsCapturesTheScreenByShortcutAndQuitsFromTheTray)
{
    const User user;
    const QString captures = user.home + "/Captures";
    QDir().mkpath(captures);

    // What the user would have set in the settings: a shortcut for Capture Full Screen and a capture folder.
    const Input::Shortcut shortcut(0x03 /* F */, 0x40000 | 0x80000 /* Ctrl+Alt */);
    {
        Defaults::UserDefaults defaults(user.settingsFolder(), "com.zelvix.vantorelle");
        defaults.set("hotkey_captureFullscreen", shortcut.storedValue());
        defaults.set("onboardingCompleted", true);
        CapturePreferencesStore store(defaults);
        store.modify([&](CapturePreferences& p) {
            p.saveFolder = QUrl::fromLocalFile(captures);
            p.copyToClipboard = true;
        });
    }

    QProcess app;
    user.start(app);
    ASSERT_TRUE(app.waitForStarted());
    auto stop = qScopeGuard([&]() {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished();
        }
    });

    Desktop display;
    const auto tray = waitForTray(display);
    ASSERT_TRUE(tray) << "no tray icon";
    Input::KeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable());
    acceptTerms(display, keys);
    if (HasFatalFailure())
        return;

    // The services run: the shortcut writes a dated PNG into the capture folder and puts it on the clipboard.
    const auto captured = [&]() -> std::optional<QString> {
        const QStringList files = QDir(captures).entryList({"Vantorelle *.png"});
        return files.isEmpty() ? std::nullopt : std::optional(captures + "/" + files.first());
    };
    ASSERT_TRUE(TestEnvironment::pressUntil([&] { keys.tap(shortcut); },
        [&] { return user.logged("Hotkey captureFullscreen"); }, [&] { return captured().has_value(); }))
        << "no capture file";
    const auto file = captured();
    EXPECT_TRUE(QRegularExpression("^Vantorelle \\d{4}-\\d{2}-\\d{2} \\d{2}\\.\\d{2}\\.\\d{2}\\.png$")
                    .match(QFileInfo(*file).fileName())
                    .hasMatch());
    // The file is complete and the clipboard holds the same bytes, once the capture has finished.
    QByteArray bytes;
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        QFile png(*file);
        bytes = png.open(QIODevice::ReadOnly) ? png.readAll() : QByteArray();
        return !bytes.isEmpty() && TestEnvironment::runClipboardProbe({"read", "image/png"}) == bytes;
    })) << "the clipboard does not hold the saved file's bytes";

    quitFromTrayTheFirstTime(display, keys, app);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}
