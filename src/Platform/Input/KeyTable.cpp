/*
 * Translates keys and modifiers between the logic's numbers, X, Qt and the text shown to users.
 * Keys go through one constant table with a row for each key; the lookups scan it from the top and
 * return pointers into it, which stay valid for the whole run and must not be freed. Modifiers go
 * through roles(), which both directions of each conversion share, so a mask survives a round trip
 * only when the same role is passed both ways. keyPress() joins the two paths to read a Qt event.
 */
#include "Platform/Input/KeyTable.h"

#include <QKeyEvent>
#include <Qt>

#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <array>

namespace Input {

namespace {

// X's modifier bits (the core protocol's state mask).
constexpr quint16 xShift = 1 << 0;
// These values must equal xcb's XCB_MOD_MASK_* bits, because KeySynthesizer::tap tests the result
// of xModifiers() against those.
constexpr quint16 xControl = 1 << 2;
constexpr quint16 xMod1 = 1 << 3; // Alt
constexpr quint16 xMod4 = 1 << 6; // Super

// clang-format off
    constexpr std::array kKeys = {
        KeyInfo{0x00, XK_a, Qt::Key_A, "A", false},
        KeyInfo{0x01, XK_s, Qt::Key_S, "S", false},
        KeyInfo{0x02, XK_d, Qt::Key_D, "D", false},
        KeyInfo{0x03, XK_f, Qt::Key_F, "F", false},
        KeyInfo{0x04, XK_h, Qt::Key_H, "H", false},
        KeyInfo{0x05, XK_g, Qt::Key_G, "G", false},
        KeyInfo{0x06, XK_z, Qt::Key_Z, "Z", false},
        KeyInfo{0x07, XK_x, Qt::Key_X, "X", false},
        KeyInfo{0x08, XK_c, Qt::Key_C, "C", false},
        KeyInfo{0x09, XK_v, Qt::Key_V, "V", false},
        KeyInfo{0x0B, XK_b, Qt::Key_B, "B", false},
        KeyInfo{0x0C, XK_q, Qt::Key_Q, "Q", false},
        KeyInfo{0x0D, XK_w, Qt::Key_W, "W", false},
        KeyInfo{0x0E, XK_e, Qt::Key_E, "E", false},
        KeyInfo{0x0F, XK_r, Qt::Key_R, "R", false},
        KeyInfo{0x10, XK_y, Qt::Key_Y, "Y", false},
        KeyInfo{0x11, XK_t, Qt::Key_T, "T", false},
        KeyInfo{0x12, XK_1, Qt::Key_1, "1", false},
        KeyInfo{0x13, XK_2, Qt::Key_2, "2", false},
        KeyInfo{0x14, XK_3, Qt::Key_3, "3", false},
        KeyInfo{0x15, XK_4, Qt::Key_4, "4", false},
        KeyInfo{0x16, XK_6, Qt::Key_6, "6", false},
        KeyInfo{0x17, XK_5, Qt::Key_5, "5", false},
        KeyInfo{0x18, XK_equal, Qt::Key_Equal, "=", false},
        KeyInfo{0x19, XK_9, Qt::Key_9, "9", false},
        KeyInfo{0x1A, XK_7, Qt::Key_7, "7", false},
        KeyInfo{0x1B, XK_minus, Qt::Key_Minus, "-", false},
        KeyInfo{0x1C, XK_8, Qt::Key_8, "8", false},
        KeyInfo{0x1D, XK_0, Qt::Key_0, "0", false},
        KeyInfo{0x1E, XK_bracketright, Qt::Key_BracketRight, "]", false},
        KeyInfo{0x1F, XK_o, Qt::Key_O, "O", false},
        KeyInfo{0x20, XK_u, Qt::Key_U, "U", false},
        KeyInfo{0x21, XK_bracketleft, Qt::Key_BracketLeft, "[", false},
        KeyInfo{0x22, XK_i, Qt::Key_I, "I", false},
        KeyInfo{0x23, XK_p, Qt::Key_P, "P", false},
        KeyInfo{0x24, XK_Return, Qt::Key_Return, "Return", false},
        KeyInfo{0x25, XK_l, Qt::Key_L, "L", false},
        KeyInfo{0x26, XK_j, Qt::Key_J, "J", false},
        KeyInfo{0x27, XK_apostrophe, Qt::Key_Apostrophe, "'", false},
        KeyInfo{0x28, XK_k, Qt::Key_K, "K", false},
        KeyInfo{0x29, XK_semicolon, Qt::Key_Semicolon, ";", false},
        KeyInfo{0x2A, XK_backslash, Qt::Key_Backslash, "\\", false},
        KeyInfo{0x2B, XK_comma, Qt::Key_Comma, ",", false},
        KeyInfo{0x2C, XK_slash, Qt::Key_Slash, "/", false},
        KeyInfo{0x2D, XK_n, Qt::Key_N, "N", false},
        KeyInfo{0x2E, XK_m, Qt::Key_M, "M", false},
        KeyInfo{0x2F, XK_period, Qt::Key_Period, ".", false},
        KeyInfo{0x30, XK_Tab, Qt::Key_Tab, "Tab", false},
        KeyInfo{0x31, XK_space, Qt::Key_Space, "Space", false},
        KeyInfo{0x32, XK_grave, Qt::Key_QuoteLeft, "`", false},
        KeyInfo{0x33, XK_BackSpace, Qt::Key_Backspace, "Backspace", false},
        KeyInfo{0x35, XK_Escape, Qt::Key_Escape, "Esc", false},
        KeyInfo{0x41, XK_KP_Decimal, -1, "Num+.", false},
        KeyInfo{0x43, XK_KP_Multiply, -1, "Num+*", false},
        KeyInfo{0x45, XK_KP_Add, -1, "Num++", false},
        KeyInfo{0x4B, XK_KP_Divide, -1, "Num+/", false},
        KeyInfo{0x4C, XK_KP_Enter, Qt::Key_Enter, "Num+Enter", false},
        KeyInfo{0x4E, XK_KP_Subtract, -1, "Num+-", false},
        KeyInfo{0x52, XK_KP_0, -1, "Num+0", false},
        KeyInfo{0x53, XK_KP_1, -1, "Num+1", false},
        KeyInfo{0x54, XK_KP_2, -1, "Num+2", false},
        KeyInfo{0x55, XK_KP_3, -1, "Num+3", false},
        KeyInfo{0x56, XK_KP_4, -1, "Num+4", false},
        KeyInfo{0x57, XK_KP_5, -1, "Num+5", false},
        KeyInfo{0x58, XK_KP_6, -1, "Num+6", false},
        KeyInfo{0x59, XK_KP_7, -1, "Num+7", false},
        KeyInfo{0x5B, XK_KP_8, -1, "Num+8", false},
        KeyInfo{0x5C, XK_KP_9, -1, "Num+9", false},
        KeyInfo{0x40, XK_F17, Qt::Key_F17, "F17", true},
        KeyInfo{0x4F, XK_F18, Qt::Key_F18, "F18", true},
        KeyInfo{0x50, XK_F19, Qt::Key_F19, "F19", true},
        KeyInfo{0x5A, XK_F20, Qt::Key_F20, "F20", true},
        KeyInfo{0x60, XK_F5, Qt::Key_F5, "F5", true},
        KeyInfo{0x61, XK_F6, Qt::Key_F6, "F6", true},
        KeyInfo{0x62, XK_F7, Qt::Key_F7, "F7", true},
        KeyInfo{0x63, XK_F3, Qt::Key_F3, "F3", true},
        KeyInfo{0x64, XK_F8, Qt::Key_F8, "F8", true},
        KeyInfo{0x65, XK_F9, Qt::Key_F9, "F9", true},
        KeyInfo{0x67, XK_F11, Qt::Key_F11, "F11", true},
        KeyInfo{0x69, XK_F13, Qt::Key_F13, "F13", true},
        KeyInfo{0x6A, XK_F16, Qt::Key_F16, "F16", true},
        KeyInfo{0x6B, XK_F14, Qt::Key_F14, "F14", true},
        KeyInfo{0x6D, XK_F10, Qt::Key_F10, "F10", true},
        KeyInfo{0x6F, XK_F12, Qt::Key_F12, "F12", true},
        KeyInfo{0x71, XK_F15, Qt::Key_F15, "F15", true},
        KeyInfo{0x72, XK_Insert, Qt::Key_Insert, "Ins", true},
        KeyInfo{0x73, XK_Home, Qt::Key_Home, "Home", true},
        KeyInfo{0x74, XK_Page_Up, Qt::Key_PageUp, "PgUp", true},
        KeyInfo{0x75, XK_Delete, Qt::Key_Delete, "Del", true},
        KeyInfo{0x76, XK_F4, Qt::Key_F4, "F4", true},
        KeyInfo{0x77, XK_End, Qt::Key_End, "End", true},
        KeyInfo{0x78, XK_F2, Qt::Key_F2, "F2", true},
        KeyInfo{0x79, XK_Page_Down, Qt::Key_PageDown, "PgDown", true},
        KeyInfo{0x7A, XK_F1, Qt::Key_F1, "F1", true},
        KeyInfo{0x7B, XK_Left, Qt::Key_Left, "Left", true},
        KeyInfo{0x7C, XK_Right, Qt::Key_Right, "Right", true},
        KeyInfo{0x7D, XK_Down, Qt::Key_Down, "Down", true},
        KeyInfo{0x7E, XK_Up, Qt::Key_Up, "Up", true},
    };

    // What Shift makes of the unshifted keys on a US keyboard, as Qt reports it.
    struct ShiftedSymbol {
        // The key that Qt reports while Shift is down.
        int qtKey;
        // The same key without Shift. It must be the Qt key of a row in kKeys, or
        // keyForShiftedQtKey() finds nothing.
        int baseQtKey;
    };
    // Letters need no entry, since Qt reports the same key for both cases. Backtab is listed
    // because it is what Shift makes of Tab.
    constexpr std::array kShifted = {
        ShiftedSymbol{Qt::Key_Exclam, Qt::Key_1}, ShiftedSymbol{Qt::Key_At, Qt::Key_2},
        ShiftedSymbol{Qt::Key_NumberSign, Qt::Key_3}, ShiftedSymbol{Qt::Key_Dollar, Qt::Key_4},
        ShiftedSymbol{Qt::Key_Percent, Qt::Key_5}, ShiftedSymbol{Qt::Key_AsciiCircum, Qt::Key_6},
        ShiftedSymbol{Qt::Key_Ampersand, Qt::Key_7}, ShiftedSymbol{Qt::Key_Asterisk, Qt::Key_8},
        ShiftedSymbol{Qt::Key_ParenLeft, Qt::Key_9}, ShiftedSymbol{Qt::Key_ParenRight, Qt::Key_0},
        ShiftedSymbol{Qt::Key_Underscore, Qt::Key_Minus}, ShiftedSymbol{Qt::Key_Plus, Qt::Key_Equal},
        ShiftedSymbol{Qt::Key_BraceLeft, Qt::Key_BracketLeft}, ShiftedSymbol{Qt::Key_BraceRight, Qt::Key_BracketRight},
        ShiftedSymbol{Qt::Key_Bar, Qt::Key_Backslash}, ShiftedSymbol{Qt::Key_Colon, Qt::Key_Semicolon},
        ShiftedSymbol{Qt::Key_QuoteDbl, Qt::Key_Apostrophe}, ShiftedSymbol{Qt::Key_Less, Qt::Key_Comma},
        ShiftedSymbol{Qt::Key_Greater, Qt::Key_Period}, ShiftedSymbol{Qt::Key_Question, Qt::Key_Slash},
        ShiftedSymbol{Qt::Key_AsciiTilde, Qt::Key_QuoteLeft}, ShiftedSymbol{Qt::Key_Backtab, Qt::Key_Tab},
    };
// clang-format on

// Which logic mask each Linux modifier stands for.
struct Roles {
    // The logic's mask for X's Mod4 and Qt's Meta modifier.
    quint32 super;
    // The logic's mask for the Ctrl key.
    quint32 ctrl;
};
// The two roles swap command and control: Super is 0x100000 and Ctrl 0x40000 system-wide, and the
// other way round in a window. Shift and option are the same in both, so the converters handle
// them without asking here.
constexpr Roles roles(ModifierRole role)
{
    return role == ModifierRole::systemWide ? Roles { ModifierMask::command, ModifierMask::control }
                                            : Roles { ModifierMask::control, ModifierMask::command };
}

} // namespace

// Null for codes without a row, `unknownKeyCode` among them, so callers must check before they
// read a field.
const KeyInfo* keyForKeyCode(int keyCode)
{
    for (const auto& key : kKeys)
        if (key.keyCode == keyCode)
            return &key;
    return nullptr;
}

const KeyInfo* keyForKeysym(quint32 keysym)
{
    // The table holds letters by their lower-case keysym, so capitals are shifted down first:
    // XK_A, 0x41, becomes 0x61. Other shifted symbols are not folded; XK_dollar finds no row.
    if (keysym >= XK_A && keysym <= XK_Z)
        keysym += XK_a - XK_A;
    for (const auto& key : kKeys)
        if (key.keysym == keysym)
            return &key;
    return nullptr;
}

const KeyInfo* keyForQtKey(int qtKey)
{
    // Most keypad rows hold -1 because Qt has no key of their own for them. Without this test a
    // lookup of -1 would return the first such row, "Num+.".
    if (qtKey <= 0)
        return nullptr;
    for (const auto& key : kKeys)
        if (key.qtKey == qtKey)
            return &key;
    return nullptr;
}

// The result is optional because 0 can't stand for "no key": it is the code of the letter A.
std::optional<int> keyCodeForQtKey(int qtKey)
{
    if (const KeyInfo* key = keyForQtKey(qtKey))
        return key->keyCode;
    return std::nullopt;
}

// Tries the shifted symbols first, then the key as it is: Key_Dollar leads to Key_4 and so to the
// row with code 0x15, while Key_F5 goes straight to its own row. The caller has to take Shift from
// the event's modifiers, as the row doesn't tell which way it was found.
const KeyInfo* keyForShiftedQtKey(int qtKey)
{
    for (const auto& shifted : kShifted)
        if (shifted.qtKey == qtKey)
            return keyForQtKey(shifted.baseQtKey);
    return keyForQtKey(qtKey);
}

// Caps Lock and keypad flags have no counterpart here and are dropped. Command plus shift,
// 0x120000, gives 0x41 system-wide (Mod4 and Shift) and 0x05 in a window (Control and Shift).
quint16 xModifiers(quint32 mask, ModifierRole role)
{
    const Roles r = roles(role);
    quint16 state = 0;
    if (mask & ModifierMask::shift)
        state |= xShift;
    if (mask & ModifierMask::option)
        state |= xMod1;
    if (mask & r.ctrl)
        state |= xControl;
    if (mask & r.super)
        state |= xMod4;
    return state;
}

// Bits other than these four are ignored, so lock states don't disturb a comparison: 0x51, which
// is Shift, Mod2 and Mod4, gives 0x120000 system-wide, just as 0x41 does.
quint32 maskFromXModifiers(quint16 state, ModifierRole role)
{
    const Roles r = roles(role);
    quint32 mask = 0;
    if (state & xShift)
        mask |= ModifierMask::shift;
    if (state & xMod1)
        mask |= ModifierMask::option;
    if (state & xControl)
        mask |= r.ctrl;
    if (state & xMod4)
        mask |= r.super;
    return mask;
}

// Sets no keypad modifier, even when the mask has the numericPad flag.
int qtModifiers(quint32 mask, ModifierRole role)
{
    const Roles r = roles(role);
    int modifiers = 0;
    if (mask & ModifierMask::shift)
        modifiers |= Qt::ShiftModifier;
    if (mask & ModifierMask::option)
        modifiers |= Qt::AltModifier;
    if (mask & r.ctrl)
        modifiers |= Qt::ControlModifier;
    if (mask & r.super)
        modifiers |= Qt::MetaModifier;
    return modifiers;
}

// The keypad modifier is ignored here; keyPress() adds its flag on its own.
quint32 maskFromQtModifiers(int qtModifiers, ModifierRole role)
{
    const Roles r = roles(role);
    quint32 mask = 0;
    if (qtModifiers & Qt::ShiftModifier)
        mask |= ModifierMask::shift;
    if (qtModifiers & Qt::AltModifier)
        mask |= ModifierMask::option;
    if (qtModifiers & Qt::ControlModifier)
        mask |= r.ctrl;
    if (qtModifiers & Qt::MetaModifier)
        mask |= r.super;
    return mask;
}

KeyPress keyPress(const QKeyEvent& event)
{
    KeyPress press;
    const int modifiers = int(event.modifiers());
    // With the in-window role Ctrl sets the command flag, 0x100000, and Meta sets control.
    press.modifierFlags = maskFromQtModifiers(modifiers, ModifierRole::inWindow);
    constexpr quint32 xLock = 1 << 1;
    // Qt's modifiers don't include Caps Lock, so it is read from the native state, where X keeps
    // it in bit 1.
    if (event.nativeModifiers() & xLock)
        press.modifierFlags |= ModifierMask::capsLock;
    if (modifiers & Qt::KeypadModifier)
        press.modifierFlags |= ModifierMask::numericPad;

    int qtKey = event.key();
    // Backtab has no row in the table. Turning it into Tab would lose the Shift it implies, so the
    // flag is set here even if the event's own modifiers lack it.
    if (qtKey == Qt::Key_Backtab) {
        qtKey = Qt::Key_Tab;
        press.modifierFlags |= ModifierMask::shift;
    }
    // Needed to keep the two Enter keys apart: a Return with the keypad modifier then reads as
    // code 0x4C instead of 0x24.
    if (qtKey == Qt::Key_Return && (modifiers & Qt::KeypadModifier))
        qtKey = Qt::Key_Enter;
    // The fallback must be a value outside the table; 0 would turn each unknown key into the
    // letter A.
    press.keyCode = keyCodeForQtKey(qtKey).value_or(unknownKeyCode);

    // Qt's text() is a control character under Ctrl; the keysym is what the key types.
    char32_t character = 0;
    // A keysym that types nothing, such as that of an arrow key, converts to 0. Without a keysym,
    // the codes of Qt's printable ASCII keys serve as characters: Key_A is 0x41 and gives "A" with
    // Shift, "a" without.
    if (const quint32 keysym = event.nativeVirtualKey())
        character = xkb_keysym_to_utf32(keysym);
    else if (qtKey >= 0x20 && qtKey <= 0x7E) // offscreen and synthesized events carry no keysym
        character = (modifiers & Qt::ShiftModifier) ? char32_t(qtKey) : QChar::toLower(char32_t(qtKey));
    // Leaves `characters` unset for the 0 above and for control characters, such as Escape's 0x1B,
    // Backspace's 0x08 and Delete's 0x7F, so "types nothing" differs from an empty string.
    if (character >= 0x20 && character != 0x7F)
        press.characters = QString::fromUcs4(&character, 1);
    return press;
}

// Leaves the mapping to xkbcommon; for "y", U+0079, the keysym is 0x79.
quint32 keysymForCharacter(char32_t character)
{
    return xkb_utf32_to_keysym(character);
}

// The same shortcut reads differently by role: code 0x15 with command and shift is "Super+Shift+4"
// system-wide and "Ctrl+Shift+4" in a window. Caps Lock and keypad flags don't show.
QString displayText(int keyCode, quint32 mask, ModifierRole role)
{
    const Roles r = roles(role);
    QString text;
    if (mask & r.super)
        text += QStringLiteral("Super+");
    if (mask & r.ctrl)
        text += QStringLiteral("Ctrl+");
    if (mask & ModifierMask::option)
        text += QStringLiteral("Alt+");
    if (mask & ModifierMask::shift)
        text += QStringLiteral("Shift+");
    // A code without a row still gives readable text, in hex with at least two digits: 0x0A shows
    // as "Key 0x0a", 0xFFFF as "Key 0xffff".
    if (const KeyInfo* key = keyForKeyCode(keyCode))
        text += QLatin1String(key->name);
    else
        text += QStringLiteral("Key 0x%1").arg(keyCode, 2, 16, QLatin1Char('0'));
    return text;
}

} // namespace Input
