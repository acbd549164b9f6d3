/*
 * Puts questions and messages to the user in message boxes while the event loop keeps running.
 * Each alert builds its box with makeAlertBox(), adds its buttons and hands it to answer(), which
 * shows it, suspends until it closes and gives back the clicked button. The box belongs to
 * answer() from then on, so the alerts only compare button pointers afterwards and must not use
 * them otherwise.
 */
#include "App/Recording/RecordingAlerts.h"

#include "CoreKit/AppInfo.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The context is part of the key a translation is found under, so changing it would lose the
// translated texts.
QString alertText(const char* source)
{
    return QCoreApplication::translate("RecordingCoordinator", source);
}

QMessageBox* makeAlertBox(QMessageBox::Icon icon, const QString& message, const QString& detail)
{
    auto* box = new QMessageBox(icon, AppInfo::displayName(), message, QMessageBox::NoButton);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(detail);
    // setInformativeText() makes its label only when called, after the format was set above, so
    // the labels are gone through once more. A detail such as <b>x</b> then shows as typed.
    for (QLabel* label : box->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    return box;
}

/// Shows the box without a nested event loop and answers the button that closed it (null when it was closed
/// another way). The box is deleted here, not on close: see MessageBoxAlertPresenter.
QCoro::Task<QAbstractButton*> answer(QMessageBox* box, std::function<void()> activate)
{
    if (activate)
        activate();
    auto closing = qCoro(box, &QMessageBox::finished);
    box->open();
    box->raise();
    box->activateWindow();
    co_await closing;
    QAbstractButton* clicked = box->clickedButton();
    // This may still run inside the box's own finished signal, so deleting the box directly would
    // pull it away beneath its caller.
    box->deleteLater();
    co_return clicked;
}

} // namespace

MessageBoxRecordingAlerts::MessageBoxRecordingAlerts(std::function<void()> activate)
    : m_activate(std::move(activate))
{
}

QCoro::Task<bool> MessageBoxRecordingAlerts::askDiscardOrRestart(bool restart)
{
    QMessageBox* box = makeAlertBox(QMessageBox::Warning,
        restart ? alertText("Restart the recording?") : alertText("Discard the recording?"),
        restart ? alertText("What was recorded so far is discarded, and the countdown starts again on the same area.")
                : alertText("What was recorded so far is discarded, and no file is kept."));
    box->setObjectName(QStringLiteral("RecordingQuestion"));
    QPushButton* confirm
        = box->addButton(restart ? alertText("Restart") : alertText("Discard"), QMessageBox::DestructiveRole);
    // Push buttons in a dialog are auto-default: with the focus on it, this one would take Return
    // from the default button.
    confirm->setAutoDefault(false);
    QPushButton* keep = box->addButton(alertText("Continue Recording"), QMessageBox::RejectRole);
    // Return keeps recording; only a deliberate click throws the recording away.
    box->setDefaultButton(keep);
    // Closing the window counts as the escape button too, so it also makes the comparison below
    // false.
    box->setEscapeButton(keep);
    auto asking = answer(box, m_activate);
    QAbstractButton* clicked = co_await asking;
    co_return clicked == confirm;
}

QCoro::Task<bool> MessageBoxRecordingAlerts::showMicrophoneAlert()
{
    QMessageBox* box = makeAlertBox(QMessageBox::Information, alertText("Vantorelle can't use the microphone"),
        alertText("Allow it in System Settings \u203a Privacy & Security \u203a Microphone, then choose the microphone "
             "again."));
    box->setObjectName(QStringLiteral("MicrophoneAlert"));
    QPushButton* open = box->addButton(alertText("Open System Settings"), QMessageBox::AcceptRole);
    QPushButton* ok = box->addButton(alertText("OK"), QMessageBox::RejectRole);
    // Return opens the settings, while Escape and closing the window count as OK and answer false.
    box->setDefaultButton(open);
    box->setEscapeButton(ok);
    auto asking = answer(box, m_activate);
    QAbstractButton* clicked = co_await asking;
    co_return clicked == open;
}

QCoro::Task<> MessageBoxRecordingAlerts::showFailure(QString detail)
{
    QMessageBox* box = makeAlertBox(QMessageBox::Warning, alertText("Couldn't record the screen"), detail);
    box->setObjectName(QStringLiteral("RecordingFailure"));
    // The only button serves for Escape as well, and there is no answer to tell apart, so the
    // result is ignored.
    box->addButton(QMessageBox::Ok);
    auto asking = answer(box, m_activate);
    co_await asking;
}
