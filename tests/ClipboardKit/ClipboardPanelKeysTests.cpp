/*
 * Checks the way from a key press to a command of the clipboard panel in two steps. The first
 * table hands key codes, modifier flags and characters straight to the mapping. The second starts
 * from Qt key events, lets Input::keyPress translate them and gives the result to the same
 * mapping, so a failure in the second table alone points to the translation. In both, an empty
 * optional means that the key is no command of the panel.
 */
#include "ClipboardKit/ClipboardPanelKeys.h"
#include "Platform/Input/KeyTable.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace Key = Input::KeyCode;
namespace Mask = Input::ModifierMask;
using Command = ClipboardPanelCommand;

TEST(ClipboardPanelKeys, MapsKeysToCommands)
{
    constexpr quint32 caps = Mask::capsLock;
    constexpr int y = 0x10; // the ANSI Y key
    constexpr int digit0 = 0x1D;
    // A null characters pointer stands for a press without characters, which isn't the same as an
    // empty text. queryIsEmpty matters for Space, which previews while the query is empty and is
    // no command once there is one.
    struct Case {
        int key;
        quint32 flags;
        const char* characters;
        bool queryIsEmpty;
        std::optional<Command> command;
    };
    // Rows with and without a command stand side by side to mark the limits. Caps Lock and the
    // keypad flag change nothing, while an extra Shift or Option can take a command away. Paste
    // numbers count from 0, so "1" gives 0 and "9" gives 8, and "0" gives none. A digit key
    // without characters is no command, even with Command held.
    const Case cases[] = {
        { Key::up, 0, nullptr, true, Command { Command::moveUp } },
        { Key::up, Mask::command, nullptr, true, Command { Command::moveToFirst } },
        { Key::up, Mask::shift, nullptr, true, std::nullopt },
        { Key::down, Mask::command | Mask::numericPad, nullptr, true, Command { Command::moveToLast } },
        { Key::returnKey, caps, "\r", false, Command { Command::paste } },
        { Key::keypadEnter, Mask::option, nullptr, true, Command { Command::copy } },
        { Key::returnKey, Mask::option | Mask::shift, nullptr, true, Command { Command::pastePlainText } },
        { Key::returnKey, Mask::command, nullptr, true, std::nullopt },
        { Key::returnKey, Mask::control, nullptr, true, std::nullopt },
        { Key::deleteBackward, Mask::option, nullptr, false, Command { Command::deleteEntry } },
        { Key::deleteBackward, 0, nullptr, false, std::nullopt },
        { Key::space, 0, " ", true, Command { Command::preview } },
        { Key::space, 0, " ", false, std::nullopt },
        { Key::space, Mask::command, " ", true, std::nullopt },
        { Key::tab, 0, "\t", true, Command { Command::nextFilter } },
        { Key::tab, Mask::shift, nullptr, true, Command { Command::previousFilter } },
        { Key::escape, 0, nullptr, false, Command { Command::close } },
        { y, Mask::command, "y", false, Command { Command::preview } },
        { y, Mask::command | caps, "Y", false, Command { Command::preview } },
        { y, Mask::command | Mask::shift, "Y", true, std::nullopt },
        { y, 0, "y", true, std::nullopt },
        { Key::digit1, Mask::command, "1", true, Command::makePasteNumber(0) },
        { 0x19, Mask::command, "9", true, Command::makePasteNumber(8) },
        { digit0, Mask::command, "0", true, std::nullopt },
        { Key::digit1, Mask::command, nullptr, true, std::nullopt },
        { Key::digit1, Mask::command | Mask::option, "1", true, std::nullopt },
    };
    for (const Case& c : cases) {
        // The null pointer needs its own case: fromUtf8 would turn it into a null string inside a
        // filled optional, and the mapping would see characters where the row has none.
        const std::optional<QString> characters
            = c.characters ? std::optional<QString>(QString::fromUtf8(c.characters)) : std::nullopt;
        // The key is printed before std::hex takes effect, so a failure shows it in decimal and
        // the flags in hex.
        EXPECT_EQ(ClipboardPanelKeys::command(quint16(c.key), c.flags, characters, c.queryIsEmpty), c.command)
            << "key " << c.key << " flags " << std::hex << c.flags;
    }
}

TEST(ClipboardPanelKeys, ReadsQtKeyEventsWithInWindowRoles)
{
    // The Lock bit of the X11 modifier state. Qt's own modifiers have no flag for Caps Lock, so it
    // reaches the translation through the native modifiers.
    constexpr quint32 xLock = 0x2;
    struct Case {
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        quint32 keysym;
        quint32 nativeModifiers;
        bool queryIsEmpty;
        std::optional<Command> command;
    };
    // In the window, Qt's Control plays the part of Command, Alt that of Option and Meta that of
    // Control. The first two rows have the same keysym 'Y' and differ in what made it a capital:
    // with Caps Lock it is still a preview, with Shift it is no command.
    const Case cases[] = {
        { Qt::Key_Y, Qt::ControlModifier, 'Y', xLock, true, Command { Command::preview } }, // Caps Lock on
        { Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier, 'Y', 0, true, std::nullopt },
        { Qt::Key_1, Qt::ControlModifier, '1', 0, true, Command::makePasteNumber(0) },
        { Qt::Key_0, Qt::ControlModifier, '0', 0, true, std::nullopt },
        { Qt::Key_Backtab, Qt::ShiftModifier, 0, 0, true, Command { Command::previousFilter } },
        { Qt::Key_Enter, Qt::AltModifier | Qt::KeypadModifier, 0, 0, true, Command { Command::copy } },
        { Qt::Key_Backspace, Qt::AltModifier, 0, 0, true, Command { Command::deleteEntry } },
        { Qt::Key_Return, Qt::MetaModifier, 0, 0, true, std::nullopt }, // Super is the logic's Control
        { Qt::Key_Space, Qt::NoModifier, ' ', 0, true, Command { Command::preview } },
        { Qt::Key_Space, Qt::NoModifier, ' ', 0, false, std::nullopt },
        { Qt::Key_Y, Qt::ControlModifier, 0, 0, true, Command { Command::preview } }, // no keysym: from the Qt key
    };
    for (const Case& c : cases) {
        // The scan code is 0 and the event carries no text, so the key and its characters have to
        // come from the keysym or the Qt key.
        const QKeyEvent event(QEvent::KeyPress, c.qtKey, c.modifiers, 0, c.keysym, c.nativeModifiers);
        const Input::KeyPress press = Input::keyPress(event);
        EXPECT_EQ(ClipboardPanelKeys::command(quint16(press.keyCode), press.modifierFlags, press.characters,
                      c.queryIsEmpty),
            c.command)
            << "Qt key " << std::hex << c.qtKey;
    }
    // The mapping ignores Caps Lock, so the table can't show whether the flag arrives. This
    // compares the flags themselves, which must hold Caps Lock and nothing else.
    const QKeyEvent capsReturn(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, 0, 0, xLock);
    EXPECT_EQ(Input::keyPress(capsReturn).modifierFlags, Mask::capsLock);
}
