#pragma once

#include <QCoreApplication>
#include <QString>

#include <functional>

class ClipboardHistory;

/// The two questions asked before the clipboard history is turned on or cleared: the tray menu's clipboard submenu
/// and the history panel ask them alike. GUI thread only (they run a modal alert).
class HistoryConfirmation {
    Q_DECLARE_TR_FUNCTIONS(HistoryConfirmation)
public:
    /// One confirmation: the message, the informative text, the confirming and the cancelling button; answers
    /// whether the first was chosen. By default a modal message box; tests answer themselves.
    struct Alert {
        QString message;
        QString informative;
        QString confirm;
        QString cancel;
        bool destructive = false;
    };
    static std::function<bool(const Alert&)> runAlert;

    /// "Turn On Clipboard History…": the menu item and the panel's button that ask the first question.
    static QString turnOnTitle();
    /// Asks, then turns the history on through the settings store.
    static void confirmTurnOnClipboardHistory(ClipboardHistory& history);
    /// Asks, then clears the history.
    static void confirmClearClipboardHistory(ClipboardHistory& history);
};
