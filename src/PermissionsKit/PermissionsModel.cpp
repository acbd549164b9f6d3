/*
 * Holds a map of permission states read from the provider. A refresh and an answered request each
 * build a full new map and pass it to one setter, which replaces the stored map and signals the
 * change.
 */
#include "PermissionsKit/PermissionsModel.h"

#include <QPointer>

PermissionsModel::PermissionsModel(std::shared_ptr<PermissionProviding> provider, QObject* parent)
    : QObject(parent)
    , m_provider(std::move(provider))
{
    // Nobody can have connected yet, so the signal from this first read goes unheard.
    refresh();
}

void PermissionsModel::refresh()
{
    Statuses fresh;
    for (Permission permission : Permission::allCases())
        fresh.insert(permission, m_provider->status(permission));
    setStatuses(std::move(fresh));
}

PermissionStatus PermissionsModel::status(Permission permission) const
{
    return m_statuses.value(permission, PermissionStatus::notDetermined);
}

bool PermissionsModel::requiredPermissionsGranted() const
{
    for (Permission permission : requiredPermissions()) {
        const auto found = m_statuses.constFind(permission);
        if (found == m_statuses.constEnd() || !found->isGranted())
            return false;
    }
    return true;
}

QCoro::Task<void> PermissionsModel::request(Permission permission)
{
    // Both may go away while a request waits for its answer: keep the provider, watch the model.
    QPointer<PermissionsModel> self(this);
    const std::shared_ptr<PermissionProviding> provider = m_provider;
    auto asking = provider->request(permission);
    const PermissionStatus answer = co_await asking;
    if (!self)
        co_return;
    // Copied only after the wait, so states stored meanwhile by a refresh or another request are
    // kept.
    Statuses next = m_statuses;
    next.insert(permission, answer);
    setStatuses(std::move(next));
}

void PermissionsModel::setStatuses(Statuses statuses)
{
    if (statuses == m_statuses)
        return;
    // Stored before the signal, so a slot reading the model sees the new states.
    m_statuses = std::move(statuses);
    Q_EMIT statusesChanged();
}
