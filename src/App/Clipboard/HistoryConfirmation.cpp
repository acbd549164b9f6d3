/*
 * Puts a yes-or-no question to the user and changes the clipboard history only when the confirming
 * button was chosen. Both questions go through the replaceable runAlert and wait for its answer,
 * so the change happens in the same call. Any other answer leaves the settings and the entries as
 * they were.
 */
#include "App/Clipboard/HistoryConfirmation.h"

#include "ClipboardKit/ClipboardHistory.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

bool showClipboardAlert(const HistoryConfirmation::Alert& alert)
{
    QMessageBox box(QMessageBox::NoIcon, QString(), alert.message);
    box.setInformativeText(alert.informative);
    QPushButton* confirm = box.addButton(alert.confirm, alert.destructive ? QMessageBox::DestructiveRole
                                                                          : QMessageBox::AcceptRole);
    box.addButton(alert.cancel, QMessageBox::RejectRole);
    box.setDefaultButton(confirm);
    box.activateWindow();
    box.exec();
    // The button itself is compared, because exec() returns no standard button code for buttons
    // added with a text and role. Cancelling or closing the box gives false.
    return box.clickedButton() == confirm;
}

} // namespace

std::function<bool(const HistoryConfirmation::Alert&)> HistoryConfirmation::runAlert = showClipboardAlert;

QString HistoryConfirmation::turnOnTitle()
{
    return tr("Turn On Clipboard History…");
}

void HistoryConfirmation::confirmTurnOnClipboardHistory(ClipboardHistory& history)
{
    ClipboardSettingsStore& store = history.settings();
    const Alert alert { tr("Turn on clipboard history?"),
        tr("Vantorelle will keep the last %1 things you copy, text, images and files, so you can copy them again "
           "from its menu. They stay on this Mac, encrypted, in Vantorelle's own folder. What you copy in password "
           "managers is never kept, and in Settings you can leave out other apps.")
            .arg(store.settings().maximumEntries),
        tr("Turn On"), tr("Not Now"), false };
    if (!runAlert(alert))
        return;
    // Read only after the alert has closed, so settings changed while it was up are kept and just
    // isEnabled is overwritten.
    ClipboardSettings settings = store.settings();
    settings.isEnabled = true;
    store.storeSettings(settings);
}

void HistoryConfirmation::confirmClearClipboardHistory(ClipboardHistory& history)
{
    const Alert alert { tr("Clear clipboard history?"),
        tr("All %1 items are deleted. This can't be undone.").arg(history.entries().size()), tr("Clear"),
        tr("Cancel"), true };
    if (runAlert(alert))
        history.clear();
}
