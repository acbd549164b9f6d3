#pragma once

#include "Platform/Input/Shortcut.h"

#include <memory>
#include <optional>

namespace Input {

/// Key presses made up through the XTEST extension, as if typed on the keyboard: they reach whatever window or
/// grab would get real keys. Uses a connection of its own.
class KeySynthesizer {
public:
    /// Connects to $DISPLAY; `isAvailable` says whether that worked and the server has XTEST.
    KeySynthesizer();
    ~KeySynthesizer();
    KeySynthesizer(const KeySynthesizer&) = delete;
    KeySynthesizer& operator=(const KeySynthesizer&) = delete;

    bool isAvailable() const;

    /// Presses the modifiers, then the key, and releases them in reverse order. False when the key or a
    /// modifier is not on the keyboard or XTEST is missing; nothing is left pressed then.
    bool tap(const Shortcut& shortcut, ModifierRole role = ModifierRole::systemWide);

    /// Presses and releases one key given by its X keysym (for keys outside the table, such as Num_Lock).
    bool tapKeysym(quint32 keysym);

    /// The lowest keycode whose first level in the keyboard's current group is `keysym`; none when no key has it
    /// there or the keyboard map can't be read.
    std::optional<int> keycodeInCurrentGroup(quint32 keysym);

    /// Types `keycode` with Ctrl alone: XTEST can't set an event's modifiers, so the modifiers held now (Shift,
    /// Alt, Super, AltGr) are released first; then Ctrl down, the key down and up, Ctrl up.
    bool tapWithControlOnly(int keycode);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace Input
