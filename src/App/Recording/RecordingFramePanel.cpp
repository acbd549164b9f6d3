#include "App/Recording/RecordingFramePanel.h"

#include "CoreKit/ZelvixTheme.h"
#include "Platform/Panels/FloatingWindows.h"
#include "Platform/Screen/ScreenCoordinates.h"

#include <QPainter>
#include <QRegion>
#include <QWindow>

RecordingFramePanel::RecordingFramePanel(const QRectF& area)
{
    const QRectF outer = Screen::ScreenCoordinates::fromGlobal(area).adjusted(-margin, -margin, margin, margin);
    m_panel = new FrameView;
    m_panel->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
        | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint);
    m_panel->setAttribute(Qt::WA_TranslucentBackground);
    m_panel->setAttribute(Qt::WA_ShowWithoutActivating);
    m_panel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_panel->setAttribute(Qt::WA_DeleteOnClose);
    m_panel->setObjectName(QStringLiteral("RecordingFramePanel"));
    const QRect geometry = outer.toAlignedRect();
    m_panel->setGeometry(geometry);
    // Only the two lines are window: without a compositor the rest would show as black, and the shape keeps the
    // inner point and the area itself out of the window altogether.
    const QRect local(QPoint(0, 0), geometry.size());
    m_panel->setMask(QRegion(local).subtracted(QRegion(local.adjusted(2, 2, -2, -2))));
    m_panel->winId();
    Panels::prepareFloatingWindow(m_panel->windowHandle());
    m_panel->show();
}

RecordingFramePanel::~RecordingFramePanel()
{
    orderOut();
}

void RecordingFramePanel::orderOut()
{
    if (m_panel)
        m_panel->close();
}

void RecordingFramePanel::FrameView::paintEvent(QPaintEvent*)
{
    // The same frame in light and dark: the colours are fixed.
    QPainter painter(this);
    const QRect bounds = rect();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(bounds, ZelvixTheme::goldNSColor());
    painter.fillRect(bounds.adjusted(1, 1, -1, -1), ZelvixTheme::navyNSColor());
    painter.fillRect(bounds.adjusted(2, 2, -2, -2), Qt::transparent);
}
