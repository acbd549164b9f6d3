// The area-capture shortcut in the real app, started by the README's run command and driven from a second X client:
// pressed again while its own selection is up, it closes the selection as the recording's and the scrolling
// capture's shortcuts close theirs.
#include "CaptureKit/CapturePreferencesStore.h"
#include "Platform/Input/Shortcut.h"
#include "support/AppSession.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

using TestEnvironment::waitUntil;

TEST(AreaShortcutSession, TheAreaShortcutPressedAgainCancelsItsSelectionAndAThirdPressOpensItAnew)
{
    const AppSession::User user("area-shortcut-user");
    const QString captures = user.home + "/Captures";
    user.seedAccepted(captures);
    const Input::Shortcut shortcut { 0x20 /* U */, 0x40000 | 0x80000 /* Ctrl+Alt */ };
    user.defaults().set("hotkey_captureArea", shortcut.storedValue());

    QProcess app;
    user.start(app);
    ASSERT_TRUE(app.waitForStarted());
    auto stop = qScopeGuard([&] { AppSession::kill(app); });
    AppSession::Desktop display;
    ASSERT_TRUE(display.waitForTray()) << "no tray icon";
    Input::KeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable());

    const auto overlays = [&] { return user.logLines().filter("Area overlay (area)").size(); };
    ASSERT_TRUE(TestEnvironment::pressUntil([&] { keys.tap(shortcut); },
        [&] { return user.logged("Hotkey captureArea"); }, [&] { return overlays() == 1; }))
        << "the shortcut showed no overlay";
    ASSERT_TRUE(display.waitForArmedOverlay());

    // Again: the overlay goes, with the keyboard it held, and nothing is captured.
    keys.tap(shortcut);
    EXPECT_TRUE(waitUntil([&] { return user.logged("Area overlay closed: cancelled"); }, 10000))
        << user.logLines().join('\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return !display.keyboardIsGrabbed() && display.popups(1000).isEmpty(); }, 10000))
        << "the overlay is still up";
    EXPECT_TRUE(QDir(captures).entryList({ "*.png" }, QDir::Files).isEmpty());

    // The flow has ended: the next press opens a selection again, and Escape closes that one.
    keys.tap(shortcut);
    ASSERT_TRUE(waitUntil([&] { return overlays() == 2; }, 10000)) << "no new overlay";
    ASSERT_TRUE(display.waitForArmedOverlay());
    keys.tapKeysym(AppSession::Key::escape);
    EXPECT_TRUE(waitUntil([&] { return user.logged("Area overlay closed: escape"); }, 10000));
    EXPECT_EQ(app.state(), QProcess::Running);
}
