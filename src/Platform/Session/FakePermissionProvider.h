#pragma once

#include "Platform/Session/PermissionProviding.h"

#include <QHash>
#include <QList>
#include <QObject>

/// A provider for tests: answers the states a test sets (notDetermined until then), and can hold a request open
/// like a prompt the user has not answered yet. Part of PlatformFakes, which only tests link.
class FakePermissionProvider final : public QObject, public PermissionProviding {
    Q_OBJECT
public:
    explicit FakePermissionProvider(QObject* parent = nullptr);

    void setStatus(Permission permission, PermissionStatus status) { m_statuses.insert(permission, status); }
    /// What a request for `permission` changes the state to (by default it leaves the state as it is).
    void setRequestAnswer(Permission permission, PermissionStatus status) { m_answers.insert(permission, status); }
    /// Makes requests for `permission` wait until `answer` is called.
    void setRequestWaits(Permission permission, bool waits);
    /// Ends the waiting requests for `permission` with `status` (which becomes the state).
    void answer(Permission permission, PermissionStatus status);

    PermissionStatus status(Permission permission) override;
    QCoro::Task<PermissionStatus> request(Permission permission) override;

    int statusCalls() const { return m_statusCalls; }
    const QList<Permission>& requests() const { return m_requests; }

Q_SIGNALS:
    void answered(Permission permission);

private:
    QHash<Permission, PermissionStatus> m_statuses;
    QHash<Permission, PermissionStatus> m_answers;
    QHash<Permission, bool> m_waits;
    QList<Permission> m_requests;
    int m_statusCalls = 0;
};
