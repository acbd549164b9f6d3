#include "App/Settings/SettingsTexts.h"

#include <QCoreApplication>

namespace SettingsTexts {

QString hint(SelectionOverlay::Mode mode)
{
    using Mode = SelectionOverlay::Mode;
    switch (mode) {
    case Mode::area:
        return QCoreApplication::translate("AreaSelectionOverlay.Mode",
            "Drag to select an area, or click a window. Return takes the whole screen, Escape cancels.");
    case Mode::window:
        return QCoreApplication::translate("AreaSelectionOverlay.Mode", "Click a window. Escape cancels.");
    case Mode::record:
        return QCoreApplication::translate("AreaSelectionOverlay.Mode",
            "Drag to select an area, or click a window. Return records the whole screen, Escape cancels.");
    }
    return {};
}

QString title(HotkeyAction action)
{
    const char* text = "";
    switch (HotkeyAction::Value(action)) {
    case HotkeyAction::captureArea: text = "Capture Area"; break;
    case HotkeyAction::captureWindow: text = "Capture Window"; break;
    case HotkeyAction::captureFullscreen: text = "Capture Full Screen"; break;
    case HotkeyAction::recordScreen: text = "Record Screen"; break;
    case HotkeyAction::pauseRecording: text = "Pause or Resume Recording"; break;
    case HotkeyAction::scrollingCapture: text = "Scrolling Capture"; break;
    case HotkeyAction::recognizeText: text = "Capture Text (OCR)"; break;
    case HotkeyAction::captureAndPin: text = "Capture and Pin"; break;
    case HotkeyAction::makePinsClickable: text = "Make Pins Clickable"; break;
    case HotkeyAction::clipboardHistory: text = "Clipboard History"; break;
    }
    return QCoreApplication::translate("HotkeyAction", text);
}

QString message(const HotkeyConflict& conflict, const QString& shortcutText)
{
    switch (conflict.kind()) {
    case HotkeyConflict::otherAction:
        return QCoreApplication::translate("HotkeyConflict",
            "%1 is already used by “%2”. Remove it there or choose another one.")
            .arg(shortcutText, conflict.holder() ? title(*conflict.holder()) : QString());
    case HotkeyConflict::macOSScreenshotKey:
        return QCoreApplication::translate("HotkeyConflict",
            "macOS uses %1 for screenshots. To give it to Vantorelle, use “Use the macOS Keys…” at the top of "
            "this page.")
            .arg(shortcutText);
    case HotkeyConflict::macOS:
        return QCoreApplication::translate("HotkeyConflict",
            "macOS already uses %1. You can free it in System Settings › Keyboard › Keyboard Shortcuts…, "
            "then try again.")
            .arg(shortcutText);
    }
    return {};
}

} // namespace SettingsTexts
