#include "App/Capture/AlertPresenter.h"

#include <QCoroSignal>
#include <QMessageBox>
#include <QPointer>

QCoro::Task<> MessageBoxAlertPresenter::showWarning(QString title, QString text)
{
    // Shown without a nested event loop and awaited through its finished signal: the capture task resumes once
    // the user dismissed it, while the rest of the app keeps running.
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->open();
    box->raise();
    box->activateWindow();
    co_await qCoro(box.data(), &QMessageBox::finished);
}
