/*
 * Decides whether a typed shortcut can go to an action and gives the reason when it can't, looking
 * at the app's own assignments before the caller's answer about the rest of the desktop.
 */
#include "HotkeysKit/HotkeyConflict.h"

#include "HotkeysKit/ScreenshotKeys.h"

QString HotkeyConflict::description() const
{
    switch (m_kind) {
    case otherAction:
        return QStringLiteral("otherAction(%1)").arg(m_holder ? m_holder->rawValue() : QString());
    case macOSScreenshotKey:
        return QStringLiteral("macOSScreenshotKey");
    case macOS:
        break;
    }
    return QStringLiteral("macOS");
}

std::optional<HotkeyConflict> HotkeyConflict::detect(const Input::Shortcut& candidate, HotkeyAction action,
    const QMap<HotkeyAction, Input::Shortcut>& current, bool systemUsesCandidate)
{
    for (HotkeyAction other : HotkeyAction::allCases()) {
        if (other == action)
            continue;
        const auto it = current.constFind(other);
        if (it != current.constEnd() && *it == candidate)
            return makeOtherAction(other);
    }
    // Reached only when no other action holds the candidate, so a clash inside the app is reported
    // even if the system uses the combination too.
    if (!systemUsesCandidate)
        return std::nullopt;
    if (ScreenshotKey::isScreenshotShortcut(candidate))
        return makeMacOSScreenshotKey();
    return makeMacOS();
}
