/*
 * Connects the hotkey actions to the global shortcut service, addressing each by its shortcut
 * name. Binding installs one key handler per action, and the queries read current assignments from
 * the service on each call instead of caching them. The screenshot key functions compare those
 * assignments with a planned set, either to describe the changes or to carry them out.
 */
#include "HotkeysKit/HotkeyCenter.h"

#include "CoreKit/Log.h"
#include "Platform/Input/DesktopKeyBindings.h"
#include "Platform/Input/GlobalShortcuts.h"

HotkeyCenter::HotkeyCenter(
    Input::GlobalShortcuts& shortcuts, std::shared_ptr<Input::DesktopKeyBindings> desktopKeys, QObject* parent)
    : QObject(parent)
    , m_shortcuts(shortcuts)
    , m_desktopKeys(std::move(desktopKeys))
{
}

void HotkeyCenter::bind(Handler handler)
{
    // A debug build stops here on a second call; where assertions are compiled out, the check
    // below logs it and keeps the first handler.
    Q_ASSERT_X(!m_isBound, "HotkeyCenter::bind", "bound twice");
    if (m_isBound) {
        Log::hotkeys().fault(QStringLiteral("Hotkeys bound twice; the second binding is ignored"));
        return;
    }
    m_isBound = true;
    for (HotkeyAction action : HotkeyAction::allCases()) {
        // Each callback holds its own copies of the action and the handler, so it does not depend
        // on this object when a key fires.
        m_shortcuts.onKeyDown(action.shortcutName(), [action, handler] {
            Log::hotkeys().info(QStringLiteral("Hotkey %1").arg(action.rawValue()));
            handler(action);
        });
    }
}

std::optional<Input::Shortcut> HotkeyCenter::shortcut(HotkeyAction action) const
{
    return m_shortcuts.shortcut(action.shortcutName());
}

HotkeyCenter::Assignment HotkeyCenter::currentShortcuts() const
{
    // Actions without a shortcut are left out of the map instead of being stored empty.
    Assignment assignment;
    for (HotkeyAction action : HotkeyAction::allCases())
        if (const auto current = shortcut(action))
            assignment.insert(action, *current);
    return assignment;
}

void HotkeyCenter::resetAll()
{
    QStringList names;
    for (HotkeyAction action : HotkeyAction::allCases())
        names.append(action.shortcutName());
    m_shortcuts.reset(names);
}

bool HotkeyCenter::isUsedBySystem(const Input::Shortcut& shortcut) const
{
    return m_shortcuts.isUsedBySystem(shortcut);
}

std::optional<QString> HotkeyCenter::systemShortcutTitle(const Input::Shortcut& shortcut) const
{
    // Without a desktop key source there is no title to report.
    return m_desktopKeys ? m_desktopKeys->screenshotTitle(shortcut) : std::nullopt;
}

bool HotkeyCenter::usesMacOSScreenshotKeys() const
{
    // One differing key is enough for false; actions that no screenshot key names play no part.
    for (ScreenshotKey key : ScreenshotKey::allCases())
        if (shortcut(key.action()) != key.shortcut())
            return false;
    return true;
}

QList<ScreenshotKeysChange> HotkeyCenter::screenshotKeysChanges() const
{
    const auto text = [](const std::optional<Input::Shortcut>& shortcut) {
        return shortcut ? std::optional<QString>(shortcut->displayText()) : std::nullopt;
    };
    QList<ScreenshotKeysChange> changes;
    // Takes its steps from the same plan as applyScreenshotKeys but changes nothing, so it can
    // serve as a preview; a side without a shortcut stays empty.
    for (const auto& step : ScreenshotKeysPlan::steps(currentShortcuts()))
        changes.append({ step.action, text(step.before), text(step.after) });
    return changes;
}

void HotkeyCenter::applyScreenshotKeys()
{
    // The plan is computed once, before any change, so both passes and the log work from the same
    // steps and the old shortcuts remain available as "before".
    const auto steps = ScreenshotKeysPlan::steps(currentShortcuts());
    // Removals first, so that no two actions hold one of the keys at the same moment.
    for (const auto& step : steps)
        if (!step.after)
            m_shortcuts.setShortcut(step.action.shortcutName(), std::nullopt);
    // Runs only after every removal: a key taken from one action in the first pass is free when
    // another action receives it here.
    for (const auto& step : steps)
        if (step.after)
            m_shortcuts.setShortcut(step.action.shortcutName(), step.after);

    const auto text = [](const std::optional<Input::Shortcut>& shortcut) {
        return shortcut ? shortcut->displayText() : QStringLiteral("none");
    };
    QStringList entries;
    for (const auto& step : steps)
        entries.append(step.action.rawValue() + QLatin1Char(' ') + text(step.before) + QStringLiteral(" \u2192 ")
            + text(step.after));
    Log::hotkeys().info(QStringLiteral("Screenshot keys: assigned %1").arg(entries.join(QStringLiteral(", "))));
}
