#pragma once

#include "Platform/Input/Shortcut.h"

#include <QString>

#include <memory>
#include <optional>

namespace Input {

/// The shortcut a GTK-style accelerator names ("<Super><Shift>4", "<Shift><Super>numbersign"), with the system-wide
/// roles (Super is Command); none for an empty or "disabled" binding, a key the table lacks, or a modifier the
/// logic has no mask for (Hyper, Meta, Mod2/3/5, a release binding).
std::optional<Shortcut> shortcutFromAccelerator(const QString& accelerator);

/// The desktop's own screenshot and screen-recording shortcuts, as its settings say them.
class DesktopKeyBindings {
public:
    virtual ~DesktopKeyBindings() = default;

    /// What the desktop's settings call the screenshot or recording function they bind to `shortcut`, in the
    /// desktop's own words and language ("Take a screenshot"); none when they bind none to it, or when this
    /// desktop keeps no settings that can be read here. Asks afresh on every call. GUI thread only.
    virtual std::optional<QString> screenshotTitle(const Shortcut& shortcut) = 0;
};

/// GNOME's keybinding settings, read through GSettings: the screenshot and recording keys of GNOME Shell and of
/// GNOME's settings daemon, wherever their schemas are installed (the others are skipped). The settings are opened
/// on the first question and then only read, which costs a memory lookup: the poll of the screenshot-keys screens
/// asks every second on the GUI thread.
class GSettingsKeyBindings final : public DesktopKeyBindings {
public:
    GSettingsKeyBindings();
    ~GSettingsKeyBindings() override;

    std::optional<QString> screenshotTitle(const Shortcut& shortcut) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace Input
