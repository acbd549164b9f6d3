#pragma once

#include <QCoroTask>
#include <QString>

/// Shows the warnings of failed capture steps, one at a time; each call returns when the user dismissed it.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    /// `headline` is the alert's message, `detail` the text below it.
    virtual QCoro::Task<> showWarning(QString headline, QString detail) = 0;
};

/// A modal QMessageBox warning with its single OK button, raised and activated above the app's other windows.
class MessageBoxAlertPresenter final : public AlertPresenter {
public:
    QCoro::Task<> showWarning(QString headline, QString detail) override;
};
