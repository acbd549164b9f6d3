#pragma once

#include "Platform/Session/Permission.h"

#include <QCoroTask>

/// Where the permissions model reads states and makes requests. `SystemPermissionProvider` asks the session;
/// `FakePermissionProvider` answers what a test sets.
class PermissionProviding {
public:
    virtual ~PermissionProviding() = default;

    /// The current state, read fresh. Synchronous and bounded (never waits long on a server that does not answer).
    virtual PermissionStatus status(Permission permission) = 0;
    /// Asks for the permission and answers its state afterwards. Started and resumed on the GUI thread.
    virtual QCoro::Task<PermissionStatus> request(Permission permission) = 0;
};
