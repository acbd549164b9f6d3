#include "App/Scrolling/ScrollingCapturing.h"

DesktopScrolling::DesktopScrolling(qint32 ownProcessID)
    : m_ownProcessID(ownProcessID)
{
}

std::unique_ptr<ScrollingCapture> DesktopScrolling::makeCapture(const ScrollingArea& area)
{
    return std::make_unique<ScrollingCapture>(
        area, ScrollingCapture::maximumHeight, int(area.scale * 120), QSet<quint32>(), m_ownProcessID);
}

AutoScrollInput& DesktopScrolling::input()
{
    if (!m_input)
        m_input = AutoScrollInput::system(m_ownProcessID);
    return *m_input;
}
