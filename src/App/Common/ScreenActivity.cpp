/*
 * Keeps one flag per flow, indexed by the enum's value; begin and end go through set, which stores
 * before it signals, so slots read the new state.
 */
#include "App/Common/ScreenActivity.h"

ScreenActivity::ScreenActivity(QObject* parent)
    : QObject(parent)
{
}

void ScreenActivity::begin(Flow flow)
{
    set(flow, true);
}

void ScreenActivity::end(Flow flow)
{
    set(flow, false);
}

bool ScreenActivity::isBusyApartFrom(Flow flow) const
{
    for (std::size_t i = 0; i < m_running.size(); ++i) {
        if (i != index(flow) && m_running[i])
            return true;
    }
    return false;
}

void ScreenActivity::set(Flow flow, bool running)
{
    if (m_running[index(flow)] == running)
        return;
    m_running[index(flow)] = running;
    Q_EMIT runningChanged(flow, running);
}
