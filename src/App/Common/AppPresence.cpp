/*
 * Forwards activation to a callback handed in at construction and reads the focus state from Qt's
 * application state.
 */
#include "App/Common/AppPresence.h"

#include <QGuiApplication>

SystemAppPresence::SystemAppPresence(std::function<void()> raise)
    : m_raise(std::move(raise))
{
}

void SystemAppPresence::activate()
{
    if (m_raise)
        m_raise();
}

bool SystemAppPresence::isActive() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}
