#pragma once

#include "HotkeysKit/HotkeyAction.h"
#include "Platform/Input/Shortcut.h"

#include <QList>
#include <QMap>

#include <optional>

class HotkeyCenter;

/// The three system screenshot keys the app can take over: Super+Shift+3 (the screen), Super+Shift+4 (an area)
/// and Super+Shift+5 (recording). Kept as the key codes 20, 21, 23 with Shift and Command, Command being Super
/// for system-wide keys.
class ScreenshotKey {
public:
    enum Value { fullScreen, area, recording };

    constexpr ScreenshotKey(Value value)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    static const QList<ScreenshotKey>& allCases();

    /// Exactly Shift plus Command.
    static constexpr quint32 modifiers = 0x120000;

    /// The action that takes the key over.
    HotkeyAction action() const;
    /// The key's shortcut (key code 20, 21 or 23 with `modifiers`).
    Input::Shortcut shortcut() const;
    /// Its display text ("Super+Shift+4").
    QString shortcutDescription() const;
    /// Whether another program on the desktop holds the key now, asked afresh on every call.
    bool isUsedByMacOS(const HotkeyCenter& center) const;

    /// Whether `shortcut` is one of the three keys (any other modifier makes a different shortcut).
    static bool isScreenshotShortcut(const Input::Shortcut& shortcut);

private:
    Value m_value;
};

/// One row of the takeover's preview: the display texts of an action's shortcut before and after.
struct ScreenshotKeysChange {
    HotkeyAction action;
    std::optional<QString> before;
    std::optional<QString> after;

    friend bool operator==(const ScreenshotKeysChange&, const ScreenshotKeysChange&) = default;
};

/// Works out which shortcut assignments the takeover changes.
struct ScreenshotKeysPlan {
    struct Step {
        HotkeyAction action;
        std::optional<Input::Shortcut> before;
        std::optional<Input::Shortcut> after; // none: removed

        friend bool operator==(const Step&, const Step&) = default;
    };

    /// The three assignments, always, in the order fullScreen, area, recording; then a removal for every other
    /// action, in action order, that holds one of the three keys.
    static QList<Step> steps(const QMap<HotkeyAction, Input::Shortcut>& current);

    ScreenshotKeysPlan() = delete;
};
