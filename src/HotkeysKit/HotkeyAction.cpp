/*
 * Maps each hotkey action to its text name and back, and derives the shortcut store's key from
 * that name. The list of cases drives the reverse lookup.
 */
#include "HotkeysKit/HotkeyAction.h"

namespace {

// Indexed by the enum's numeric value, so the order must match the enum exactly; a case added
// there needs its name at the same position here.
const char* const kRawValues[] = {
    "captureArea",
    "captureWindow",
    "captureFullscreen",
    "recordScreen",
    "pauseRecording",
    "scrollingCapture",
    "recognizeText",
    "captureAndPin",
    "makePinsClickable",
    "clipboardHistory",
};

} // namespace

const QList<HotkeyAction>& HotkeyAction::allCases()
{
    static const QList<HotkeyAction> cases = { captureArea, captureWindow, captureFullscreen, recordScreen,
        pauseRecording, scrollingCapture, recognizeText, captureAndPin, makePinsClickable, clipboardHistory };
    return cases;
}

QString HotkeyAction::rawValue() const
{
    return QString::fromLatin1(kRawValues[m_value]);
}

std::optional<HotkeyAction> HotkeyAction::fromRawValue(const QString& raw)
{
    // The comparison is exact, including case; unknown text gives no action.
    for (HotkeyAction action : allCases())
        if (action.rawValue() == raw)
            return action;
    return std::nullopt;
}

QString HotkeyAction::shortcutName() const
{
    return QStringLiteral("hotkey_") + rawValue();
}
