#pragma once

#include "HotkeysKit/HotkeyAction.h"
#include "HotkeysKit/ScreenshotKeys.h"
#include "Platform/Input/Shortcut.h"

#include <QMap>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace Input {
class DesktopKeyBindings;
class GlobalShortcuts;
}

/// The app's global shortcuts: connects each `HotkeyAction` to its named shortcut in the shortcut store and
/// answers questions about the current assignment. Bound once, when the services start, to the app's handler;
/// before that no shortcut is registered and a press does nothing. GUI thread only.
class HotkeyCenter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(HotkeyAction)>;
    using Assignment = QMap<HotkeyAction, Input::Shortcut>;

    /// `desktopKeys`: the desktop's own shortcut settings; none where they can't be read.
    explicit HotkeyCenter(Input::GlobalShortcuts& shortcuts,
        std::shared_ptr<Input::DesktopKeyBindings> desktopKeys = {}, QObject* parent = nullptr);

    bool isBound() const { return m_isBound; }

    /// Registers a key-down handler for each action's shortcut name that logs the press and calls `handler`.
    /// Called once per process; a second call is a programming error and is ignored.
    void bind(Handler handler);

    std::optional<Input::Shortcut> shortcut(HotkeyAction action) const;
    /// Exactly the actions that have a shortcut.
    Assignment currentShortcuts() const;
    /// Removes all ten shortcuts.
    void resetAll();

    /// Whether another program on the desktop holds the shortcut.
    bool isUsedBySystem(const Input::Shortcut& shortcut) const;
    /// What the desktop's own settings call the screenshot or recording function they bind to the shortcut, in
    /// the desktop's words; none where they bind none to it or can't be read.
    std::optional<QString> systemShortcutTitle(const Input::Shortcut& shortcut) const;

    /// The screenshot-keys takeover: complete or not, its preview, and carrying it out.
    bool usesMacOSScreenshotKeys() const;
    QList<ScreenshotKeysChange> screenshotKeysChanges() const;
    void applyScreenshotKeys();

    Input::GlobalShortcuts& shortcuts() const { return m_shortcuts; }

private:
    Input::GlobalShortcuts& m_shortcuts;
    std::shared_ptr<Input::DesktopKeyBindings> m_desktopKeys;
    bool m_isBound = false;
};
