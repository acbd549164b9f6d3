/*
 * Keeps one status per permission in memory and records the calls made. A held request sleeps on
 * the answered signal, so answer() stores the status before emitting: the resumed request reads it
 * from there.
 */
#include "Platform/Session/FakePermissionProvider.h"

#include <QCoroSignal>
#include <QPointer>

FakePermissionProvider::FakePermissionProvider(QObject* parent)
    : QObject(parent)
{
}

void FakePermissionProvider::setRequestWaits(Permission permission, bool waits)
{
    m_waits.insert(permission, waits);
}

void FakePermissionProvider::answer(Permission permission, PermissionStatus status)
{
    m_statuses.insert(permission, status);
    Q_EMIT answered(permission);
}

PermissionStatus FakePermissionProvider::status(Permission permission)
{
    ++m_statusCalls;
    return m_statuses.value(permission, PermissionStatus::notDetermined);
}

QCoro::Task<PermissionStatus> FakePermissionProvider::request(Permission permission)
{
    m_requests.append(permission);
    QPointer<FakePermissionProvider> self(this);
    if (m_waits.value(permission)) {
        for (;;) {
            // The signal names whichever permission was answered, so a request for microphone goes
            // back to waiting when accessibility is answered.
            const auto answered = co_await qCoro(this, &FakePermissionProvider::answered);
            // The provider may be gone after the wait, so this check comes before any member is
            // read.
            if (!self)
                co_return PermissionStatus::notDetermined;
            if (answered == permission)
                break;
        }
    } else if (m_answers.contains(permission)) {
        m_statuses.insert(permission, m_answers.value(permission));
    }
    co_return m_statuses.value(permission, PermissionStatus::notDetermined);
}
