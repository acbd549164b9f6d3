/*
 * Turns values into texts in the interface language: overlay hints, names of actions and choices,
 * shortcut conflicts and byte counts. The functions keep no state and translate on each call, each
 * kind of text under its own context. `message` relies on `title` to name the action that holds a
 * shortcut, and `interfaceLocale` supplies a locale of the kind `byteCount` takes its decimal mark
 * from.
 */
#include "App/Settings/SettingsTexts.h"

#include "CoreKit/ByteCount.h"
#include "translations/Translations.h"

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
    // Reached only by a value outside the enumerators. With no default case, a compiler can warn
    // when a new mode lacks its hint.
    return {};
}

QString title(HotkeyAction action)
{
    // The switch only picks the English source text, which is also the lookup key. If the
    // translation has no entry for it, `translate` returns the English text itself.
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
        // Both arguments go into one `arg` call, so a “%2” inside the shortcut text would not be
        // taken for a placeholder. Without a holder the quotes stay empty.
        return QCoreApplication::translate("HotkeyConflict",
            "%1 is already used by “%2”. Remove it there or choose another one.")
            .arg(shortcutText, conflict.holder() ? title(*conflict.holder()) : QString());
    case HotkeyConflict::macOSScreenshotKey:
        // Quotes the button label that `ScreenshotKeysSettingsRow::refresh` sets for the offer;
        // the two have to change together, in the translations too.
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


QString title(PreviewCloseDelay delay)
{
    const char* text = "";
    switch (PreviewCloseDelay::Value(delay)) {
    case PreviewCloseDelay::never: text = "Never"; break;
    case PreviewCloseDelay::fiveSeconds: text = "After 5 seconds"; break;
    case PreviewCloseDelay::tenSeconds: text = "After 10 seconds"; break;
    case PreviewCloseDelay::thirtySeconds: text = "After 30 seconds"; break;
    case PreviewCloseDelay::oneMinute: text = "After 1 minute"; break;
    }
    return QCoreApplication::translate("PreviewCloseDelay", text);
}

QString title(ClipboardRetention retention)
{
    const char* text = "";
    switch (ClipboardRetention::Value(retention)) {
    case ClipboardRetention::forever: text = "Forever"; break;
    case ClipboardRetention::thirtyDays: text = "30 days"; break;
    case ClipboardRetention::sevenDays: text = "7 days"; break;
    case ClipboardRetention::oneDay: text = "1 day"; break;
    }
    return QCoreApplication::translate("ClipboardRetention", text);
}

QLocale interfaceLocale()
{
    const QString language = Translations::current();
    // The session's own locale when it speaks the interface language (its country's habits come with it).
    const QLocale system = QLocale::system();
    // The name has the form language_territory, so “de_AT” gives “de”. With a German interface an
    // Austrian session keeps its own locale; with an English one it gets the plain locale for
    // “en”.
    if (system.name().section(QLatin1Char('_'), 0, 0) == language)
        return system;
    return QLocale(language);
}

QString byteCount(qint64 bytes, const QLocale& locale)
{
    // The one formatter the log lines use, with the interface's words and decimal mark.
    QString text = formatByteCount(bytes);
    // Zero has a wording of its own, whatever the formatter returned for it.
    if (bytes == 0)
        return QCoreApplication::translate("ByteCount", "Zero KB");
    // The suffix is six characters long with its space, so “512 bytes” leaves “512” for the
    // translated pattern.
    if (text.endsWith(QLatin1String(" bytes")))
        return QCoreApplication::translate("ByteCount", "%1 bytes").arg(text.chopped(6));
    if (text.endsWith(QLatin1String(" byte")))
        return QCoreApplication::translate("ByteCount", "1 byte");
    // Larger units keep their letters and change only the mark: “1.5 MB” becomes “1,5 MB” for a
    // German locale. The words above follow the installed translation, not `locale`.
    return text.replace(QLatin1Char('.'), locale.decimalPoint());
}

} // namespace SettingsTexts
