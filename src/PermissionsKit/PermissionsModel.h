#pragma once

#include "Platform/Session/PermissionProviding.h"

#include <QList>
#include <QMap>
#include <QObject>

#include <memory>

/// The one shared record of the four permission states. Reads and requests go through the provider; the model
/// never polls by itself (the app refreshes it when it becomes active). GUI thread only.
class PermissionsModel : public QObject {
    Q_OBJECT
public:
    using Statuses = QMap<Permission, PermissionStatus>;

    /// Reads all four states before returning.
    explicit PermissionsModel(std::shared_ptr<PermissionProviding> provider, QObject* parent = nullptr);

    /// The permissions the app cannot work without: screen recording.
    static QList<Permission> requiredPermissions() { return { Permission::screenRecording }; }

    const Statuses& statuses() const { return m_statuses; }
    const std::shared_ptr<PermissionProviding>& provider() const { return m_provider; }

    /// Reads all four states again; `statusesChanged` only when one of them changed.
    void refresh();
    /// The last known state; notDetermined when there is none.
    PermissionStatus status(Permission permission) const;
    /// True when every required permission has a known state and it is granted.
    bool requiredPermissionsGranted() const;
    /// Asks the provider and stores the state it answers (the others stay as they were).
    QCoro::Task<void> request(Permission permission);

Q_SIGNALS:
    void statusesChanged();

private:
    void setStatuses(Statuses statuses);

    std::shared_ptr<PermissionProviding> m_provider;
    Statuses m_statuses;
};
