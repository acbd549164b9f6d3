/*
 * Stores a size and a corner radius and moves itself to the frame's top left, so its own rectangle
 * starts at (0, 0) and its children are cut to what shape() builds.
 */
#include "ZevizuZur/EditorCanvas/CanvasContentView.h"

#include <QPainterPath>

#include <algorithm>

CanvasContentView::CanvasContentView(QGraphicsItem* parent)
    : QGraphicsItem(parent)
{
    setFlag(ItemClipsChildrenToShape);
    setFlag(ItemHasNoContents);
}

void CanvasContentView::setFrame(const QRectF& frame)
{
    if (frame.size() != m_size)
        prepareGeometryChange();
    m_size = frame.size();
    setPos(frame.topLeft());
}

void CanvasContentView::setCornerRadius(double radius)
{
    if (radius == m_cornerRadius)
        return;
    prepareGeometryChange();
    m_cornerRadius = radius;
    update();
}

QRectF CanvasContentView::boundingRect() const
{
    return QRectF(QPointF(0, 0), m_size);
}

QPainterPath CanvasContentView::shape() const
{
    QPainterPath path;
    // Half the shorter side is the limit: a 100 by 40 frame with radius 30 gets 20, and an empty
    // frame a plain rectangle.
    const double radius = std::clamp(m_cornerRadius, 0.0, std::min(m_size.width(), m_size.height()) / 2);
    if (radius > 0)
        path.addRoundedRect(boundingRect(), radius, radius);
    else
        path.addRect(boundingRect());
    return path;
}

void CanvasContentView::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) { }
