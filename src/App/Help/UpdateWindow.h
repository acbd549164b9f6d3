#pragma once

#include "Platform/Session/Updater.h"

#include <QPointer>

#include <QDialog>

/// The small window of a check the user started: the version found with a link to its download page, "up to date",
/// or the error. One window at a time; a new one replaces the old.
class UpdateWindow final : public Session::UpdaterUserDriver {
public:
    ~UpdateWindow() override;

    void showUpdateFound(
        const Session::UpdateItem& item, const QString& currentVersion, std::function<void()> closed) override;
    void showUpToDate(const QString& currentVersion, std::function<void()> closed) override;
    void showError(const QString& message, std::function<void()> closed) override;

    /// The window on screen, for tests.
    QDialog* window() const { return m_window; }

private:
    void show(const QString& heading, const QString& text, std::function<void()> closed);

    QPointer<QDialog> m_window;
};
