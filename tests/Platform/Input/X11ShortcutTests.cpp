#include "HotkeysKit/HotkeyCenter.h"
#include "HotkeysKit/HotkeyRecorder.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Input/GlobalShortcuts.h"
#include "Platform/Input/KeySynthesizer.h"
#include "Platform/Input/ShortcutRecorderField.h"
#include "Platform/Input/X11KeyGrabber.h"
#include "Platform/SystemLog/SystemLog.h"
#include "Platform/X11/X11Connection.h"
#include "support/TestEnvironment.h"
#include "support/X11Clients.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <gtest/gtest.h>

using Input::Shortcut;
namespace Mask = Input::ModifierMask;

namespace {

const Shortcut superShift4 { Input::KeyCode::digit4, Mask::command | Mask::shift };
const Shortcut ctrlAltK { 0x28, Mask::control | Mask::option };

// Another program on the desktop: a client of its own that grabs a combination on the root window.
class OtherClient {
public:
    // Grabs the combination alone (no lock variants), as many programs do.
    bool grab(quint32 keysym, quint16 xModifiers)
    {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection);
        const X11::Reply<xcb_keycode_t> codes { xcb_key_symbols_get_keycode(symbols, keysym) };
        const xcb_keycode_t code = codes ? codes.get()[0] : 0;
        xcb_key_symbols_free(symbols);
        if (!code)
            return false;
        const auto cookie = xcb_grab_key_checked(
            m_connection, 1, m_connection.root(), xModifiers, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        return !X11::check(m_connection, cookie);
    }

private:
    X11::Connection m_connection;
};

// Counts the key releases that reach this application.
class KeyReleases : public QObject {
public:
    KeyReleases() { qApp->installEventFilter(this); }
    ~KeyReleases() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyRelease)
            ++count;
        return false;
    }
};

struct Desktop {
    QTemporaryDir dir;
    Defaults::UserDefaults store { dir.path(), QStringLiteral("com.zelvix.vantorelle") };
    Input::X11KeyGrabber grabber;
    Input::GlobalShortcuts shortcuts { store, grabber,
        SystemLog::Logger(QStringLiteral("test"), QStringLiteral("hotkeys")) };
    HotkeyCenter center { shortcuts };
    QList<HotkeyAction> received;
    QList<quint32> pressTimes; // the grabber's press time as each handler ran
    Input::KeySynthesizer keys; // a second X client that types

    Desktop()
    {
        EXPECT_TRUE(grabber.isConnected());
        EXPECT_TRUE(keys.isAvailable());
    }
    void bind()
    {
        center.bind([this](HotkeyAction action) {
            received.append(action);
            pressTimes.append(grabber.pressTime());
        });
    }
    void type(const Shortcut& shortcut) { ASSERT_TRUE(keys.tap(shortcut)); }
    /// Types a combination that must reach nothing, and lets a moment pass in which it could.
    void typeIgnored(const Shortcut& shortcut)
    {
        type(shortcut);
        TestEnvironment::processEvents(300);
    }
    bool receives(const QList<HotkeyAction>& expected)
    {
        return TestEnvironment::waitUntil([&] { return received.size() >= expected.size(); }) && received == expected;
    }
};

} // namespace

TEST(X11Shortcuts, ASynthesizedPressReachesItsActionOnce)
{
    Desktop desktop;
    desktop.shortcuts.setShortcut(HotkeyAction(HotkeyAction::captureArea).shortcutName(), superShift4);
    desktop.typeIgnored(superShift4);
    EXPECT_TRUE(desktop.received.isEmpty()) << "not registered before binding";

    desktop.bind();
    EXPECT_FALSE(desktop.shortcuts.registrationFailure(HotkeyAction(HotkeyAction::captureArea).shortcutName()));
    desktop.type(superShift4);
    EXPECT_TRUE(desktop.receives({ HotkeyAction::captureArea }));
    // The handler knows when the key went down (a window it opens asks for the focus as of then); nobody else does.
    EXPECT_NE(desktop.pressTimes.value(0), 0u);
    EXPECT_EQ(desktop.grabber.pressTime(), 0u);

    // Other modifiers make another combination.
    desktop.typeIgnored({ Input::KeyCode::digit4, Mask::command | Mask::shift | Mask::option });
    desktop.typeIgnored({ Input::KeyCode::digit4, Mask::command });
    EXPECT_EQ(desktop.received.size(), 1);

    // Our own grab is not "another program": the probe steps it aside and puts it back.
    EXPECT_FALSE(desktop.center.isUsedBySystem(superShift4));
    desktop.type(superShift4);
    EXPECT_TRUE(desktop.receives({ HotkeyAction::captureArea, HotkeyAction::captureArea }));

    // Removed: the key is free again.
    desktop.center.resetAll();
    desktop.typeIgnored(superShift4);
    EXPECT_EQ(desktop.received.size(), 2);
    OtherClient other;
    EXPECT_TRUE(other.grab(XK_4, XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT));
}

TEST(X11Shortcuts, LocksDoNotStopAShortcut)
{
    Desktop desktop;
    desktop.shortcuts.setShortcut(HotkeyAction(HotkeyAction::recognizeText).shortcutName(), ctrlAltK);
    desktop.bind();

    qsizetype presses = 0;
    for (quint32 lock : { quint32(XK_Num_Lock), quint32(XK_Caps_Lock) }) {
        ASSERT_TRUE(desktop.keys.tapKeysym(lock)); // on
        desktop.type(ctrlAltK);
        EXPECT_TRUE(desktop.receives(QList<HotkeyAction>(++presses, HotkeyAction::recognizeText)));
        ASSERT_TRUE(desktop.keys.tapKeysym(lock)); // off again
    }
    ASSERT_TRUE(desktop.keys.tapKeysym(XK_Num_Lock));
    ASSERT_TRUE(desktop.keys.tapKeysym(XK_Caps_Lock));
    desktop.type(ctrlAltK);
    EXPECT_TRUE(desktop.receives(QList<HotkeyAction>(3, HotkeyAction::recognizeText)));
    ASSERT_TRUE(desktop.keys.tapKeysym(XK_Num_Lock));
    ASSERT_TRUE(desktop.keys.tapKeysym(XK_Caps_Lock));
}

TEST(X11Shortcuts, AShortcutHeldByAnotherProgramIsRefusedAndReported)
{
    OtherClient other;
    ASSERT_TRUE(other.grab(XK_4, XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT));
    ASSERT_TRUE(other.grab(XK_k, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    Desktop desktop;
    SystemLog::ScopedCapture capture;

    // The recorder refuses both: the screenshot key with its own conflict, the other as a system shortcut.
    QList<HotkeyConflict> conflicts;
    HotkeyRecorder recorder(desktop.center, HotkeyAction::captureArea, QStringLiteral("Capture Area"),
        [&](const HotkeyConflict& conflict, const QString& text) {
            conflicts.append(conflict);
            return text;
        });
    EXPECT_FALSE(recorder.field()->record(Qt::Key_Dollar, Qt::MetaModifier | Qt::ShiftModifier));
    EXPECT_FALSE(recorder.field()->record(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier));
    if (auto* alert = recorder.field()->refusalAlert())
        alert->close();
    EXPECT_EQ(
        conflicts, (QList<HotkeyConflict> { HotkeyConflict::makeMacOSScreenshotKey(), HotkeyConflict::makeMacOS() }));
    EXPECT_FALSE(desktop.center.shortcut(HotkeyAction::captureArea));
    EXPECT_TRUE(ScreenshotKey(ScreenshotKey::area).isUsedByMacOS(desktop.center));
    EXPECT_FALSE(ScreenshotKey(ScreenshotKey::fullScreen).isUsedByMacOS(desktop.center));

    // A stored shortcut that another program took meanwhile is reported, never silently dropped.
    const QString name = HotkeyAction(HotkeyAction::captureWindow).shortcutName();
    desktop.shortcuts.setShortcut(name, ctrlAltK);
    desktop.bind();
    const auto failure = desktop.shortcuts.registrationFailure(name);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->failure, Input::GrabFailure::heldByOtherClient);
    EXPECT_TRUE(capture.sink()
                    .messages(QStringLiteral("hotkeys"))
                    .contains(QStringLiteral("Shortcut Ctrl+Alt+K for hotkey_captureWindow not registered: "
                                             "held by another program")));
    desktop.typeIgnored(ctrlAltK);
    EXPECT_TRUE(desktop.received.isEmpty());
}

TEST(X11Shortcuts, TheRecorderReadsTheKeyNotTheShiftedSymbol)
{
    Desktop desktop;
    desktop.bind();
    HotkeyRecorder recorder(desktop.center, HotkeyAction::captureArea, QStringLiteral("Capture Area"),
        [](const HotkeyConflict&, const QString& text) { return text; });
    recorder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&recorder));
    recorder.activateWindow();
    recorder.field()->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&recorder));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.field()->isRecording(); }));
    // Qt calls the window active before the window manager has handed it the X input focus.
    const X11::Connection connection;
    const auto xFocus = [&] {
        const auto reply = X11::reply(connection, xcb_get_input_focus(connection), xcb_get_input_focus_reply);
        return reply ? reply->focus : xcb_window_t(XCB_NONE);
    };
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return xFocus() == recorder.window()->winId(); }));
    // The first synthesized key makes the server switch to the test device's keymap, which Qt reloads before it
    // handles that key: once the key's release has arrived, the keymap is the new one.
    KeyReleases releases;
    ASSERT_TRUE(desktop.keys.tapKeysym(XK_Shift_L));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return releases.count > 0; }));

    desktop.type(superShift4);
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] { return desktop.center.shortcut(HotkeyAction::captureArea) == superShift4; }));
    EXPECT_FALSE(desktop.shortcuts.registrationFailure(HotkeyAction(HotkeyAction::captureArea).shortcutName()));
    // The recorder lets go of the keyboard on its own connection: until the server has seen that, the next press
    // would go to the recorder's window instead of the shortcut's grab.
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] { return !recorder.field()->isRecording() && !X11Clients::keyboardIsGrabbed(connection); }));
    desktop.type(superShift4);
    EXPECT_TRUE(desktop.receives({ HotkeyAction::captureArea }));
}
