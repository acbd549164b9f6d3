/*
 * Checks PasteKeystroke against a running X server. The first test starts a second program, sends
 * it the keystroke and reads from its output which modifiers and text arrived. The other switches
 * keyboard layouts and groups and compares the key codes found. The layout is shared by the whole
 * server, so that test ends by setting "us" again.
 */
#include "ClipboardKit/PasteKeystroke.h"
#include "support/TestEnvironment.h"
#include "support/XTestInput.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>

#include <X11/keysym.h>
// xkb.h names a member `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <gtest/gtest.h>

namespace {

bool setLayout(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("setxkbmap"), arguments) == 0;
}

// What a layout-switch key does: makes another group of the keyboard the current one.
void lockGroup(int group)
{
    X11::Connection c;
    // The server refuses other XKB requests on a connection that has not enabled the extension.
    X11::reply(c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), xcb_xkb_use_extension_reply);
    xcb_xkb_latch_lock_state(c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, uint8_t(group), 0, 0, 0);
    X11::sync(c);
}

} // namespace

TEST(PasteKeystroke, TypesCtrlVIntoTheFocusedProgramWithHeldModifiersReleased)
{
    ASSERT_TRUE(PasteKeystroke::isTrusted());
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted by the history"));

    QProcess target;
    target.start(QStringLiteral(PASTE_TARGET), {});
    QByteArray output;
    // Output is gathered across calls, since a line may arrive in pieces and the key line is
    // searched for later.
    const auto seen = [&](const char* text) {
        output += target.readAllStandardOutput();
        return output.contains(text);
    };
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return seen("ready\n"); })) << output.constData();

    XTestInput::Input keys;
    keys.keyDown(XK_Shift_L);
    EXPECT_TRUE(PasteKeystroke::paste());
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return seen("text pasted by the history\n"); }))
        << output.constData();
    // The V press carried Control (0x4) and nothing else of Shift, Control, Alt and Super.
    const qsizetype at = output.indexOf("key ");
    ASSERT_GE(at, 0) << output.constData();
    // For "key 20" this yields 20 = 0x14; the mask 0x4d below then drops 0x10, usually Num Lock,
    // and leaves 0x4.
    const uint state = output.mid(at + 4, output.indexOf('\n', at) - at - 4).toUInt();
    EXPECT_EQ(state & (0x1 | 0x4 | 0x8 | 0x40), 0x4u) << output.constData();

    target.kill();
    target.waitForFinished();
}

TEST(PasteKeystroke, FindsTheKeyThatTypesVInTheCurrentLayout)
{
    struct Case {
        QStringList layout;
        int group;
        // Empty when no key types "v" in the current group; pasteKeyCode then falls back to 55,
        // the key that types it in "us".
        std::optional<int> keyCode;
        int pasteKeyCode;
    };
    const Case cases[] = {
        { { "us" }, 0, 55, 55 },
        { { "us", "-variant", "dvorak" }, 0, 60, 60 },
        { { "ru" }, 0, std::nullopt, 55 },
        // Two groups: only the current one's keys count.
        { { "us,ru" }, 1, std::nullopt, 55 },
        { { "ru,us", "-variant", ",dvorak" }, 1, 60, 60 },
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(setLayout(c.layout)) << c.layout.join(' ').toStdString();
        lockGroup(c.group);
        EXPECT_EQ(PasteKeystroke::keyCode(QStringLiteral("v")), c.keyCode) << c.layout.join(' ').toStdString();
        EXPECT_EQ(PasteKeystroke::pasteKeyCode(), c.pasteKeyCode) << c.layout.join(' ').toStdString();
    }
    ASSERT_TRUE(setLayout({ "us" }));
    EXPECT_EQ(PasteKeystroke::keyCode(QStringLiteral("vv")), std::nullopt);
}
