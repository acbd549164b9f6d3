#include "App/Settings/PermissionsList.h"

#include "App/Settings/SettingsTexts.h"
#include "App/Settings/ZelvixSettingsForm.h"
#include "CoreKit/Log.h"
#include "PermissionsKit/PermissionsModel.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>

PermissionsList::PermissionsList(PermissionsModel& permissions, bool showsDividers, QWidget* parent)
    : QWidget(parent)
    , m_permissions(permissions)
{
    Log::app().info(QStringLiteral("Stand-in: permissions list, four rows of title, explanation and state"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 4, 0, 4);
    int line = 0;
    for (Permission permission : Permission::allCases()) {
        if (showsDividers && line > 0) {
            auto* divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            grid->addWidget(divider, line++, 0, 1, 2);
        }
        auto* title = new QLabel(SettingsTexts::title(permission));
        title->setTextFormat(Qt::PlainText);
        QFont font = title->font();
        font.setWeight(QFont::DemiBold);
        title->setFont(font);
        grid->addWidget(title, line, 0);
        auto* state = new QLabel;
        state->setTextFormat(Qt::PlainText);
        state->setObjectName(QStringLiteral("state_") + permission.rawValue());
        grid->addWidget(state, line++, 1, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(ZelvixSettingsForm::makeNote(SettingsTexts::explanation(permission)), line++, 0);
        m_states.insert(permission, state);
    }
    grid->setColumnStretch(0, 1);
    connect(&m_permissions, &PermissionsModel::statusesChanged, this, &PermissionsList::refresh);
    refresh();
}

QString PermissionsList::stateText(Permission permission) const
{
    QLabel* label = m_states.value(permission);
    return label ? label->text() : QString();
}

void PermissionsList::refresh()
{
    for (auto it = m_states.cbegin(); it != m_states.cend(); ++it) {
        switch (PermissionStatus::Value(m_permissions.status(it.key()))) {
        case PermissionStatus::granted: it.value()->setText(tr("Granted")); break;
        case PermissionStatus::askEachTime: it.value()->setText(tr("Asks every time")); break;
        default: it.value()->setText(tr("Not granted")); break;
        }
    }
}
