#pragma once

#include <QString>

class QKeyEvent;
#include <QtGlobal>

#include <optional>

/// The one place where the logic's key codes and modifier masks meet the Linux desktop.
/// The logic keeps the virtual key codes of the Apple ANSI layout and the Apple modifier-flag masks, so the
/// numbers that shortcuts are stored and compared with stay the same everywhere; this table turns them into
/// X keysyms (for grabs and synthesized keys), Qt keys (for our own widgets) and the names Linux desktops show.
namespace Input {

/// Virtual key codes of the logic (the ANSI layout's codes); only the ones shortcuts use by name.
namespace KeyCode {
inline constexpr int a = 0x00;
inline constexpr int digit1 = 0x12;
inline constexpr int digit2 = 0x13;
inline constexpr int digit3 = 0x14;
inline constexpr int digit4 = 0x15;
inline constexpr int digit6 = 0x16;
inline constexpr int digit5 = 0x17;
inline constexpr int returnKey = 0x24;
inline constexpr int tab = 0x30;
inline constexpr int space = 0x31;
inline constexpr int deleteBackward = 0x33;
inline constexpr int escape = 0x35;
inline constexpr int keypadEnter = 0x4C;
inline constexpr int deleteForward = 0x75;
inline constexpr int f1 = 0x7A;
inline constexpr int left = 0x7B;
inline constexpr int right = 0x7C;
inline constexpr int down = 0x7D;
inline constexpr int up = 0x7E;
} // namespace KeyCode

/// Modifier-flag masks of the logic.
namespace ModifierMask {
inline constexpr quint32 shift = 0x20000;
inline constexpr quint32 control = 0x40000;
inline constexpr quint32 option = 0x80000;
inline constexpr quint32 command = 0x100000;
inline constexpr quint32 all = shift | control | option | command;
/// Flags the logic carries but never matches on.
inline constexpr quint32 capsLock = 0x10000;
inline constexpr quint32 numericPad = 0x200000;
} // namespace ModifierMask

/// Which Linux modifier plays the logic's Command: Super for system-wide keys (global shortcuts, the
/// screenshot keys), Ctrl inside our own windows. Control then is Ctrl (system-wide) or Super (own windows).
enum class ModifierRole { systemWide, inWindow };

struct KeyInfo {
    int keyCode; // the logic's virtual key code
    quint32 keysym; // X keysym of the key's unshifted symbol
    int qtKey; // Qt::Key
    const char* name; // what Linux desktops show: "A", "4", "F5", "Space", "PgUp"
    bool isFunctionKey; // F1–F20 and the navigation keys: usable as shortcuts without a modifier
};

/// The table row of a key code, a keysym (letters in either case) or a Qt key; none for keys the table lacks.
const KeyInfo* keyForKeyCode(int keyCode);
const KeyInfo* keyForKeysym(quint32 keysym);
const KeyInfo* keyForQtKey(int qtKey);

/// The logic's key code of a Qt key; none for keys the table lacks.
std::optional<int> keyCodeForQtKey(int qtKey);

/// Like keyForQtKey, but also reads the symbols that Shift makes on a US keyboard ("$" is Shift+4), for Qt key
/// events that carry no native scan code (offscreen tests, synthesized events).
const KeyInfo* keyForShiftedQtKey(int qtKey);

/// X modifier masks (Shift, Control, Mod1 = Alt, Mod4 = Super) for a modifier mask of the logic, and back.
quint16 xModifiers(quint32 mask, ModifierRole role = ModifierRole::systemWide);
quint32 maskFromXModifiers(quint16 state, ModifierRole role = ModifierRole::systemWide);

/// Qt keyboard modifiers (an int of Qt::KeyboardModifiers) for a mask of the logic, and back.
int qtModifiers(quint32 mask, ModifierRole role = ModifierRole::systemWide);
quint32 maskFromQtModifiers(int qtModifiers, ModifierRole role = ModifierRole::systemWide);

/// A key press inside our own windows, in the logic's terms.
struct KeyPress {
    /// The logic's key code; `unknownKeyCode` for keys the table lacks.
    int keyCode = 0;
    /// Modifier masks of the logic, Caps Lock and the keypad flag included.
    quint32 modifierFlags = 0;
    /// The key's characters ignoring modifiers other than Shift and Caps Lock; none for keys that type nothing.
    std::optional<QString> characters;
};
inline constexpr int unknownKeyCode = 0xFFFF;

/// Reads a Qt key event with the in-window roles (Ctrl is Command, Alt Option, Super Control): Shift-Tab arrives as
/// Backtab, the keypad's Enter is told apart by its keypad flag, Backspace is the logic's Delete, and the
/// characters come from the event's keysym, so Ctrl+Y still reads "y".
KeyPress keyPress(const QKeyEvent& event);

/// The X keysym that stands for `character` (legacy keysyms included, such as the Cyrillic ones); 0 for none.
quint32 keysymForCharacter(char32_t character);

/// "Super+Ctrl+Alt+Shift+4"-style text, modifiers in that order; a key the table lacks shows as "Key 0x…".
QString displayText(int keyCode, quint32 mask, ModifierRole role = ModifierRole::systemWide);

} // namespace Input
