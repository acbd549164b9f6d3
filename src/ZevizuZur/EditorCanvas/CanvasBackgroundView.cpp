/*
 * Paints the canvas background preview with a hairline and a soft shadow around it. The setters
 * store the frame and image, updateForMagnification() turns the zoom into outline and shadow
 * widths in canvas points, and paint() draws from those fields. What paint() draws must stay
 * inside boundingRect(), so changes to the frame or the widths announce themselves to the scene
 * first.
 */
#include "ZevizuZur/EditorCanvas/CanvasBackgroundView.h"

#include <QGraphicsScene>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>

namespace {

/// The shadow's falloff from the frame's edge outwards: strongest at the edge, gone at the radius.
QGradientStops shadowStops()
{
    // With an opacity of 0.18 the shadow falls to 0.081 at 35% of the radius, then fades to
    // nothing.
    const double edge = CanvasBackgroundView::shadowOpacity;
    return { { 0, QColor::fromRgbF(0, 0, 0, edge) }, { 0.35, QColor::fromRgbF(0, 0, 0, edge * 0.45) },
        { 1, QColor::fromRgbF(0, 0, 0, 0) } };
}

} // namespace

CanvasBackgroundView::CanvasBackgroundView(QGraphicsItem* parent)
    : QGraphicsItem(parent)
{
    // The stretched preview is drawn once per magnification and then only copied.
    setCacheMode(DeviceCoordinateCache);
}

void CanvasBackgroundView::setFrame(const QRectF& frame)
{
    if (frame == m_frame)
        return;
    // Must come before the assignment, as the scene still needs the old bounds to clear the area
    // they covered.
    prepareGeometryChange();
    m_frame = frame;
}

void CanvasBackgroundView::setImage(const QImage& image)
{
    m_image = image;
    // A new image leaves the bounds alone, so a repaint is enough; it also refreshes the cached
    // pixels.
    update();
}

void CanvasBackgroundView::updateForMagnification(double m)
{
    // At magnification 2 the outline is 0.5 and the shadow 4 canvas points. At 0 the floor of 0.01
    // avoids a division by zero and gives 100 and 800.
    const double x = 1 / std::max(m, 0.01);
    if (x == m_outline && 8 * x == m_shadowRadius)
        return;
    prepareGeometryChange();
    m_outline = x;
    m_shadowRadius = 8 * x;
}

QRectF CanvasBackgroundView::outlineRect() const
{
    return m_frame.adjusted(-m_outline, -m_outline, m_outline, m_outline);
}

QRectF CanvasBackgroundView::boundingRect() const
{
    const double reach = std::max(m_outline, m_shadowRadius);
    return m_frame.adjusted(-reach, -reach, reach, reach);
}

void CanvasBackgroundView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!painter || m_frame.isEmpty())
        return;
    painter->save();
    const QRectF f = m_frame;
    const double r = m_shadowRadius;
    // The shadow around the frame (the preview covers what lies under it): four edges and four corners.
    if (r > 0) {
        painter->setPen(Qt::NoPen);
        const QGradientStops stops = shadowStops();
        // The gradient runs from the frame's edge outwards. It does not vary along the edge, so
        // the callers can leave that coordinate at 0.
        const auto edge = [&](const QRectF& band, const QPointF& from, const QPointF& to) {
            QLinearGradient gradient(from, to);
            gradient.setStops(stops);
            painter->fillRect(band, gradient);
        };
        edge(QRectF(f.left(), f.top() - r, f.width(), r), QPointF(0, f.top()), QPointF(0, f.top() - r));
        edge(QRectF(f.left(), f.bottom(), f.width(), r), QPointF(0, f.bottom()), QPointF(0, f.bottom() + r));
        edge(QRectF(f.left() - r, f.top(), r, f.height()), QPointF(f.left(), 0), QPointF(f.left() - r, 0));
        edge(QRectF(f.right(), f.top(), r, f.height()), QPointF(f.right(), 0), QPointF(f.right() + r, 0));
        // Centred on the frame's corner with the same radius and stops, so it meets the
        // neighbouring edge bands without a seam. Beyond the radius the box stays transparent.
        const auto corner = [&](const QPointF& centre, const QRectF& box) {
            QRadialGradient gradient(centre, r);
            gradient.setStops(stops);
            painter->fillRect(box, gradient);
        };
        corner(f.topLeft(), QRectF(f.left() - r, f.top() - r, r, r));
        corner(f.topRight(), QRectF(f.right(), f.top() - r, r, r));
        corner(f.bottomLeft(), QRectF(f.left() - r, f.bottom(), r, r));
        corner(f.bottomRight(), QRectF(f.right(), f.bottom(), r, r));
    }
    // The hairline: the band between the frame and the outline rectangle, in the separator colour.
    const QPalette palette = scene() ? scene()->palette() : QGuiApplication::palette();
    QColor separator = palette.color(QPalette::WindowText);
    separator.setAlphaF(0.1);
    QPainterPath band;
    // Odd-even filling leaves the inner rectangle empty because it is covered twice. The
    // translucent colour therefore stays off the preview area.
    band.setFillRule(Qt::OddEvenFill);
    band.addRect(outlineRect());
    band.addRect(f);
    painter->fillPath(band, separator);
    if (!m_image.isNull()) {
        // Smooths the stretched image; restore() puts the painter's earlier hints back.
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(f, m_image);
    }
    painter->restore();
}
