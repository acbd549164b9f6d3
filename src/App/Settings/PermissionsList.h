#pragma once

#include "Platform/Session/Permission.h"

#include <QHash>
#include <QWidget>

class PermissionsModel;
class QLabel;

/// Stand-in: the permissions list as four rows of title, explanation and state text, following the model's
/// states; no symbols, badge or buttons yet.
class PermissionsList : public QWidget {
    Q_OBJECT
public:
    PermissionsList(PermissionsModel& permissions, bool showsDividers, QWidget* parent = nullptr);

    /// The state text of a row as shown.
    QString stateText(Permission permission) const;

private:
    void refresh();

    PermissionsModel& m_permissions;
    QHash<Permission, QLabel*> m_states;
};
