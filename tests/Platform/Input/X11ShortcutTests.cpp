#include "HotkeysKit/HotkeyCenter.h"
#include "HotkeysKit/HotkeyRecorder.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Input/GlobalShortcuts.h"
#include "Platform/Input/KeySynthesizer.h"
#include "Platform/Input/ShortcutRecorderField.h"
#include "Platform/Input/X11KeyGrabber.h"
#include "Platform/SystemLog/SystemLog.h"
#include "support/TestEnvironment.h"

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
    OtherClient()
    {
        int screen = 0;
        m_connection = xcb_connect(nullptr, &screen);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screen; ++i)
            xcb_screen_next(&it);
        m_root = it.data->root;
    }
    ~OtherClient() { xcb_disconnect(m_connection); }

    // Grabs the combination alone (no lock variants), as many programs do.
    bool grab(quint32 keysym, quint16 xModifiers)
    {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        free(codes);
        xcb_key_symbols_free(symbols);
        if (!code)
            return false;
        auto cookie
            = xcb_grab_key_checked(m_connection, 1, m_root, xModifiers, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
        free(error);
        return !error;
    }

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
};

struct Desktop {
    QTemporaryDir dir;
    Defaults::UserDefaults store { dir.path(), QStringLiteral("com.zelvix.vantorelle") };
    Input::X11KeyGrabber grabber;
    Input::GlobalShortcuts shortcuts { store, grabber,
        SystemLog::Logger(QStringLiteral("test"), QStringLiteral("hotkeys")) };
    HotkeyCenter center { shortcuts };
    QList<HotkeyAction> received;
    Input::KeySynthesizer keys; // a second X client that types

    Desktop()
    {
        EXPECT_TRUE(grabber.isConnected());
        EXPECT_TRUE(keys.isAvailable());
    }
    void bind()
    {
        center.bind([this](HotkeyAction action) { received.append(action); });
    }
    void type(const Shortcut& shortcut)
    {
        ASSERT_TRUE(keys.tap(shortcut));
        TestEnvironment::processEvents(300);
    }
};

} // namespace

TEST(X11Shortcuts, ASynthesizedPressReachesItsActionOnce)
{
    Desktop desktop;
    desktop.shortcuts.setShortcut(HotkeyAction(HotkeyAction::captureArea).shortcutName(), superShift4);
    desktop.type(superShift4);
    EXPECT_TRUE(desktop.received.isEmpty()) << "not registered before binding";

    desktop.bind();
    EXPECT_FALSE(desktop.shortcuts.registrationFailure(HotkeyAction(HotkeyAction::captureArea).shortcutName()));
    desktop.type(superShift4);
    EXPECT_EQ(desktop.received, QList<HotkeyAction> { HotkeyAction::captureArea });

    // Other modifiers make another combination.
    desktop.type({ Input::KeyCode::digit4, Mask::command | Mask::shift | Mask::option });
    desktop.type({ Input::KeyCode::digit4, Mask::command });
    EXPECT_EQ(desktop.received.size(), 1);

    // Our own grab is not "another program": the probe steps it aside and puts it back.
    EXPECT_FALSE(desktop.center.isUsedBySystem(superShift4));
    desktop.type(superShift4);
    EXPECT_EQ(desktop.received.size(), 2);

    // Removed: the key is free again.
    desktop.center.resetAll();
    desktop.type(superShift4);
    EXPECT_EQ(desktop.received.size(), 2);
    OtherClient other;
    EXPECT_TRUE(other.grab(XK_4, XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT));
}

TEST(X11Shortcuts, LocksDoNotStopAShortcut)
{
    Desktop desktop;
    desktop.shortcuts.setShortcut(HotkeyAction(HotkeyAction::recognizeText).shortcutName(), ctrlAltK);
    desktop.bind();

    for (quint32 lock : { quint32(XK_Num_Lock), quint32(XK_Caps_Lock) }) {
        ASSERT_TRUE(desktop.keys.tapKeysym(lock)); // on
        desktop.type(ctrlAltK);
        ASSERT_TRUE(desktop.keys.tapKeysym(lock)); // off again
        TestEnvironment::processEvents(100);
    }
    ASSERT_TRUE(desktop.keys.tapKeysym(XK_Num_Lock));
    ASSERT_TRUE(desktop.keys.tapKeysym(XK_Caps_Lock));
    desktop.type(ctrlAltK);
    ASSERT_TRUE(desktop.keys.tapKeysym(XK_Num_Lock));
    ASSERT_TRUE(desktop.keys.tapKeysym(XK_Caps_Lock));
    EXPECT_EQ(desktop.received, QList<HotkeyAction>(3, HotkeyAction::recognizeText));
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
    desktop.type(ctrlAltK);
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
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const auto xFocus = [&] {
        auto* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
        free(reply);
        return focus;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return xFocus() == recorder.window()->winId(); }, 5000));
    xcb_disconnect(connection);
    // The first synthesized key makes the server switch to the test device's keymap, which Qt reloads first.
    ASSERT_TRUE(desktop.keys.tapKeysym(XK_Shift_L));
    TestEnvironment::processEvents(300);

    desktop.type(superShift4);
    EXPECT_EQ(desktop.center.shortcut(HotkeyAction::captureArea), superShift4);
    EXPECT_FALSE(desktop.shortcuts.registrationFailure(HotkeyAction(HotkeyAction::captureArea).shortcutName()));
    desktop.type(superShift4);
    EXPECT_EQ(desktop.received, QList<HotkeyAction> { HotkeyAction::captureArea });
}
