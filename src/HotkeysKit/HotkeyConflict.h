#pragma once

#include "HotkeysKit/HotkeyAction.h"
#include "Platform/Input/Shortcut.h"

#include <QMap>

#include <optional>

/// Why a shortcut is refused: another action has it, or another program on the desktop holds it (one of the
/// screenshot keys, or any other combination).
class HotkeyConflict {
public:
    enum Kind { otherAction, macOSScreenshotKey, macOS };

    static HotkeyConflict makeOtherAction(HotkeyAction holder) { return HotkeyConflict(otherAction, holder); }
    static HotkeyConflict makeMacOSScreenshotKey() { return HotkeyConflict(macOSScreenshotKey); }
    static HotkeyConflict makeMacOS() { return HotkeyConflict(macOS); }

    Kind kind() const { return m_kind; }
    /// The action that holds the shortcut (`otherAction` only).
    std::optional<HotkeyAction> holder() const { return m_holder; }

    /// "otherAction(captureArea)", "macOSScreenshotKey", "macOS".
    QString description() const;

    /// The first other action, in action order, whose shortcut is the candidate; otherwise, when the system uses
    /// the candidate, the screenshot-key or general system conflict; otherwise none.
    static std::optional<HotkeyConflict> detect(const Input::Shortcut& candidate, HotkeyAction action,
        const QMap<HotkeyAction, Input::Shortcut>& current, bool systemUsesCandidate);

    friend bool operator==(const HotkeyConflict&, const HotkeyConflict&) = default;

private:
    explicit HotkeyConflict(Kind kind, std::optional<HotkeyAction> holder = std::nullopt)
        : m_kind(kind)
        , m_holder(holder)
    {
    }

    Kind m_kind;
    std::optional<HotkeyAction> m_holder;
};
