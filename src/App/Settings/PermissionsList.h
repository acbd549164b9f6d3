#pragma once

#include "Platform/Session/Permission.h"

#include <QCoroTask>
#include <QHash>
#include <QWidget>

#include <functional>
#include <optional>

class PermissionsModel;
class QLabel;
namespace Async {
class CancellationToken;
class Clock;
}

/// The four permissions, a row each: symbol, title with the "Required" badge on screen recording, explanation, and
/// the state ("Granted", or a button that asks for the permission or opens its settings page). While the list is on
/// screen it reads the states again every second, so a permission granted outside the app shows without a click.
class PermissionsList : public QWidget {
    Q_OBJECT
public:
    /// Opens the settings page of a permission (`Session::openSystemSettings` of its link in the app).
    using OpenSettings = std::function<void(Permission)>;

    /// `clock` paces the refresh (the shared continuous clock when none is given); `openSettings` opens a
    /// permission's page (the desktop's settings program when none is given).
    PermissionsList(PermissionsModel& permissions, bool showsDividers, QWidget* parent = nullptr,
        Async::Clock* clock = nullptr, OpenSettings openSettings = {});
    ~PermissionsList() override;

    /// A row's button: asks the system when the permission was never asked (screen recording also when it is not
    /// granted), then opens the permission's settings page when it is still not granted.
    static QCoro::Task<void> perform(PermissionsModel& permissions, Permission permission, OpenSettings openSettings);

    /// The name of the symbol a permission's row shows ("mic").
    static QString symbolName(Permission permission);
    /// The symbol a row shows, as drawn.
    const QLabel* symbol(Permission permission) const { return m_symbols.value(permission.rawValue()); }

    /// What the state control of a row shows: "Granted", or the text of its button.
    QString stateText(Permission permission) const;
    /// The state control's button of a row; none while the row shows "Granted".
    class QPushButton* stateButton(Permission permission) const;
    /// Whether the refresh loop runs (from show to hide).
    bool isRefreshing() const { return m_refresh != nullptr; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Row {
        QWidget* stateFrame = nullptr;
        QWidget* control = nullptr;
        std::optional<PermissionStatus> shown;
    };

    void updateStates();
    QWidget* makeControl(Permission permission, PermissionStatus status);
    void stopRefreshing();

    PermissionsModel& m_permissions;
    QHash<QString, QLabel*> m_symbols;
    Async::Clock& m_clock;
    OpenSettings m_openSettings;
    QHash<Permission, Row> m_rows;
    std::unique_ptr<Async::CancellationToken> m_refresh;
};
