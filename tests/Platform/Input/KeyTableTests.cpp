/*
 * Checks that a key code, an X keysym and a Qt key lead to the same table row, and that modifier
 * masks survive translation to X or Qt bits and back. The role decides which modifier a mask bit
 * stands for. Text, X bits and Qt bits must agree on it, or a shortcut would be shown as one
 * combination and matched as another.
 */
#include "Platform/Input/KeyTable.h"
#include "Platform/Input/Shortcut.h"

#include <X11/keysym.h>

#include <QSet>

#include <gtest/gtest.h>

using namespace Input;

TEST(KeyTable, DisplayNamesFollowTheModifierRole)
{
    struct Case {
        int key;
        quint32 mask;
        ModifierRole role;
        const char* text;
    };
    // Command with Shift on the 4 key reads Ctrl+Shift+4 in a window. A code without a name, such
    // as 0x0A, falls back to its two hex digits.
    const QList<Case> cases = {
        { KeyCode::digit4, ModifierMask::control | ModifierMask::shift, ModifierRole::systemWide, "Ctrl+Shift+4" },
        { KeyCode::digit3, ModifierMask::command | ModifierMask::shift, ModifierRole::systemWide, "Super+Shift+3" },
        { KeyCode::digit5, ModifierMask::all, ModifierRole::systemWide, "Super+Ctrl+Alt+Shift+5" },
        { KeyCode::digit4, ModifierMask::command | ModifierMask::shift, ModifierRole::inWindow, "Ctrl+Shift+4" },
        { KeyCode::f1, 0, ModifierRole::systemWide, "F1" },
        { KeyCode::space, ModifierMask::option, ModifierRole::systemWide, "Alt+Space" },
        { 0x0A, ModifierMask::command, ModifierRole::systemWide, "Super+Key 0x0a" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(displayText(c.key, c.mask, c.role), QString::fromUtf8(c.text)) << c.text;
}

TEST(KeyTable, EveryRowRoundTripsAndIsUnique)
{
    QSet<int> codes;
    QSet<quint32> keysyms;
    for (int code = 0; code < 0x80; ++code) {
        const KeyInfo* key = keyForKeyCode(code);
        if (!key)
            continue;
        EXPECT_FALSE(codes.contains(key->keyCode));
        EXPECT_FALSE(keysyms.contains(key->keysym));
        codes.insert(key->keyCode);
        keysyms.insert(key->keysym);
        // Compares row addresses, so a lookup that finds an equal copy or an earlier duplicate
        // fails.
        EXPECT_EQ(keyForKeysym(key->keysym), key) << key->name;
        if (key->qtKey > 0) {
            EXPECT_EQ(keyForQtKey(key->qtKey), key) << key->name;
        }
    }
    // Codes without a row are skipped above, so an empty table would pass the loop; this floor
    // stops that.
    EXPECT_GE(codes.size(), 90);
    EXPECT_EQ(keyForKeysym(XK_Q), keyForKeyCode(0x0C)) << "an upper-case letter is its key";
    EXPECT_EQ(keyForShiftedQtKey(Qt::Key_Dollar), keyForKeyCode(KeyCode::digit4));
    EXPECT_EQ(keyForShiftedQtKey(Qt::Key_NumberSign), keyForKeyCode(KeyCode::digit3));
    EXPECT_EQ(keyForShiftedQtKey(Qt::Key_Percent), keyForKeyCode(KeyCode::digit5));
    // The plain lookup must not know shifted symbols: only the shifted one turns the dollar sign
    // into the 4 key.
    EXPECT_EQ(keyForQtKey(Qt::Key_Dollar), nullptr);
    EXPECT_EQ(keyCodeForQtKey(Qt::Key_Enter), KeyCode::keypadEnter);
    EXPECT_EQ(keyCodeForQtKey(Qt::Key_Up), KeyCode::up);
    EXPECT_EQ(keyCodeForQtKey(Qt::Key_Dollar), std::nullopt);
}

TEST(KeyTable, ModifiersMapBothWays)
{
    // Counts through the combinations in binary, which relies on shift being the lowest modifier
    // bit.
    for (quint32 mask = 0; mask <= ModifierMask::all; mask += ModifierMask::shift) {
        for (auto role : { ModifierRole::systemWide, ModifierRole::inWindow }) {
            EXPECT_EQ(maskFromXModifiers(xModifiers(mask, role), role), mask);
            EXPECT_EQ(maskFromQtModifiers(qtModifiers(mask, role), role), mask);
        }
    }
    // Command is Super (Mod4) system-wide and Ctrl in our own windows.
    EXPECT_EQ(xModifiers(ModifierMask::command | ModifierMask::shift), 0x41);
    EXPECT_EQ(qtModifiers(ModifierMask::command, ModifierRole::inWindow), int(Qt::ControlModifier));
    EXPECT_EQ(maskFromQtModifiers(Qt::MetaModifier | Qt::ShiftModifier), ModifierMask::command | ModifierMask::shift);
    // Lock bits are no modifiers of a shortcut.
    EXPECT_EQ(maskFromXModifiers(0x02 | 0x10), 0u);
    // Bits outside the known modifiers are dropped on construction.
    EXPECT_EQ(Shortcut(KeyCode::a, 0xFFFFFFFF).modifiers, ModifierMask::all);
}
