#include "App/Common/AlertPresenter.h"

#include "CoreKit/AppInfo.h"

#include <QCoroSignal>
#include <QMessageBox>

QCoro::Task<> MessageBoxAlertPresenter::showWarning(QString headline, QString detail)
{
    // Shown without a nested event loop and awaited through its finished signal: the capture task resumes once
    // the user dismissed it, while the rest of the app keeps running. The headline is the message itself, not the
    // window title, which many Linux window managers never show on a dialog.
    auto* box = new QMessageBox(QMessageBox::Warning, AppInfo::displayName(), headline, QMessageBox::Ok);
    // Headlines name files, and a file name is never markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(detail);
    box->setWindowModality(Qt::ApplicationModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    // Deleted here rather than on close: the signal reaches this coroutine through a call queued to the box, and a
    // box that deleted itself when closing would take that call with it, leaving the capture running for ever.
    auto closing = qCoro(box, &QMessageBox::finished);
    box->open();
    box->raise();
    box->activateWindow();
    co_await closing;
    box->deleteLater();
}
