/*
 * Ties each system screenshot key to the action that takes it over and works out the assignments
 * and removals a takeover needs, without changing any shortcut itself.
 */
#include "HotkeysKit/ScreenshotKeys.h"

#include "HotkeysKit/HotkeyCenter.h"

const QList<ScreenshotKey>& ScreenshotKey::allCases()
{
    static const QList<ScreenshotKey> cases = { fullScreen, area, recording };
    return cases;
}

HotkeyAction ScreenshotKey::action() const
{
    switch (m_value) {
    case fullScreen:
        return HotkeyAction::captureFullscreen;
    case area:
        return HotkeyAction::captureArea;
    case recording:
        break;
    }
    return HotkeyAction::recordScreen;
}

Input::Shortcut ScreenshotKey::shortcut() const
{
    // The 5 key is 23; 22 is the 6 key.
    switch (m_value) {
    case fullScreen:
        return { Input::KeyCode::digit3, modifiers };
    case area:
        return { Input::KeyCode::digit4, modifiers };
    case recording:
        break;
    }
    return { Input::KeyCode::digit5, modifiers };
}

QString ScreenshotKey::shortcutDescription() const
{
    return shortcut().displayText();
}

bool ScreenshotKey::isUsedByMacOS(const HotkeyCenter& center) const
{
    return center.isUsedBySystem(shortcut());
}

bool ScreenshotKey::isScreenshotShortcut(const Input::Shortcut& shortcut)
{
    for (ScreenshotKey key : allCases())
        if (key.shortcut() == shortcut)
            return true;
    return false;
}

QList<ScreenshotKeysPlan::Step> ScreenshotKeysPlan::steps(const QMap<HotkeyAction, Input::Shortcut>& current)
{
    const auto shortcutOf = [&](HotkeyAction action) -> std::optional<Input::Shortcut> {
        const auto it = current.constFind(action);
        // An action missing from the map has no shortcut, which becomes none in the step's
        // `before`.
        return it == current.constEnd() ? std::nullopt : std::optional<Input::Shortcut>(*it);
    };
    QList<Step> steps;
    // A step is added even when nothing changes: if area capture already has Super+Shift+4, its
    // `before` equals its `after`.
    for (ScreenshotKey key : ScreenshotKey::allCases())
        steps.append({ key.action(), shortcutOf(key.action()), key.shortcut() });
    for (HotkeyAction action : HotkeyAction::allCases()) {
        // These three already have a step that replaces whatever they held. If full-screen capture
        // holds Super+Shift+4, its step goes from that to Super+Shift+3, and a removal here would
        // contradict it.
        if (action == HotkeyAction::captureFullscreen || action == HotkeyAction::captureArea
            || action == HotkeyAction::recordScreen)
            continue;
        const auto before = shortcutOf(action);
        // Other shortcuts stay out of the plan, so an action that holds none of the three keys
        // keeps what it has.
        if (before && ScreenshotKey::isScreenshotShortcut(*before))
            steps.append({ action, before, std::nullopt });
    }
    return steps;
}
