// The geometry of annotation shapes: bounds, outlines, hit tests, handles, moves, resizes and new shapes.
#include "ZevizuZur/AnnotationShape.h"

#include "CoreKit/Numbers.h"
#include "ZevizuZur/CounterLayout.h"
#include "ZevizuZur/Geometry.h"
#include "ZevizuZur/TextLayout.h"

#include <QPainterPathStroker>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

double distance(const QPointF& a, const QPointF& b)
{
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

/// A rectangle from `a` with the drag's width and height; constrained, both are the larger side, signed like
/// the drag.
QRectF draggedRect(const QPointF& a, const QPointF& b, bool constrained)
{
    // Constrained, a drag from (0, 0) to (30, -10) has a side of 30 and becomes dx 30, dy -30,
    // which standardises to a 30 by 30 square at (0, -30). A delta of exactly 0 counts as
    // positive, so a purely horizontal drag opens its square downwards.
    double dx = b.x() - a.x();
    double dy = b.y() - a.y();
    if (constrained) {
        const double side = std::max(std::fabs(dx), std::fabs(dy));
        dx = dx < 0 ? -side : side;
        dy = dy < 0 ? -side : side;
    }
    return Geometry::standardized(QRectF(a.x(), a.y(), dx, dy));
}

} // namespace

QPointF snapTo45Degrees(const QPointF& point, const QPointF& anchor)
{
    const double dx = point.x() - anchor.x();
    const double dy = point.y() - anchor.y();
    // Without a distance there is no direction to snap. Written as a negated comparison, the test
    // also returns the point unchanged when the distance is NaN.
    if (!(std::hypot(dx, dy) > 0))
        return point;
    constexpr double step = std::numbers::pi / 4;
    // Rounds the direction to a whole number of 45 degree steps. Around the origin, (10, 8) lies
    // at about 38.7 degrees, or 0.86 steps, and so goes to 45 degrees.
    const double angle = Numbers::roundHalfAway(std::atan2(dy, dx) / step) * step;
    // Projects the offset onto the snapped direction rather than reusing the full distance, so the
    // result is the closest point on that line: (10, 8) gives 12.73 along it and lands on (9, 9).
    const double along = dx * std::cos(angle) + dy * std::sin(angle);
    return { anchor.x() + along * std::cos(angle), anchor.y() + along * std::sin(angle) };
}

QRectF AnnotationShape::bounds() const
{
    if (const QRectF* r = rect())
        return Geometry::standardized(*r);
    if (const Segment* s = segment()) {
        return QRectF(std::min(s->from.x(), s->to.x()), std::min(s->from.y(), s->to.y()),
            std::fabs(s->to.x() - s->from.x()), std::fabs(s->to.y() - s->from.y()));
    }
    if (const TextContent* t = text()) {
        const TextLayout layout = TextLayout::make(t->string, t->fontSize);
        // The minimum width of 1 keeps a box for text that lays out to no width, so bounds and hit
        // tests still have an area to work with.
        QRectF box(t->origin.x(), t->origin.y(), std::max(layout.width, 1.0), layout.height);
        if (t->style == TextStyle::background) {
            // A label's box is larger than its text: at font size 20 it grows by 8 on the left and
            // right and by 4 at the top and bottom.
            const double horizontal = Numbers::roundHalfAway(0.4 * t->fontSize);
            const double vertical = Numbers::roundHalfAway(0.2 * t->fontSize);
            box.adjust(-horizontal, -vertical, horizontal, vertical);
        }
        return box;
    }
    if (const Counter* c = counter())
        return CounterLayout::discAround(c->center, c->fontSize);
    // The four other payloads have returned by now, so points() cannot be null here. A new payload
    // type needs its own branch above this line.
    const QList<QPointF>& list = *points();
    if (list.isEmpty())
        return QRectF(0, 0, 0, 0);
    double minX = list.first().x(), maxX = minX, minY = list.first().y(), maxY = minY;
    for (const QPointF& p : list) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

QPainterPath AnnotationShape::path(double lineWidth) const
{
    QPainterPath path;
    switch (m_kind) {
    case Kind::rectangle:
    case Kind::pixelate:
    case Kind::blur:
        path.addRect(Geometry::standardized(*rect()));
        break;
    case Kind::ellipse:
        path.addEllipse(Geometry::standardized(*rect()));
        break;
    case Kind::line:
        path.moveTo(segment()->from);
        path.lineTo(segment()->to);
        break;
    case Kind::arrow: {
        const Segment& s = *segment();
        const auto head = arrowHead(s.from, s.to, lineWidth);
        path.moveTo(s.from);
        // The shaft ends inside the head, because a thick stroke drawn up to the tip would show on
        // both sides of the narrowing point. Without a head the line runs to the given end.
        path.lineTo(head ? head->shaftEnd : s.to);
        break;
    }
    case Kind::text:
    case Kind::counter:
        path.addRect(bounds());
        break;
    case Kind::highlight:
        path = highlightPath(*points());
        break;
    }
    return path;
}

QPainterPath AnnotationShape::highlightPath(const QList<QPointF>& points)
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    path.moveTo(points.first());
    // Inner points act only as controls. For p0 to p3 the curves end at the midpoints of p1-p2 and
    // p2-p3, and the closing line reaches p3. Neighbouring curves share their tangent at a
    // midpoint, so they join without a corner. With two points the loop is skipped and a straight
    // line remains.
    for (qsizetype i = 1; i + 1 < points.size(); ++i) {
        const QPointF& control = points.at(i);
        const QPointF& next = points.at(i + 1);
        path.quadTo(control, (control + next) / 2);
    }
    path.lineTo(points.last());
    return path;
}

std::optional<ArrowHead> AnnotationShape::arrowHead(const QPointF& from, const QPointF& to, double lineWidth)
{
    const double length = distance(from, to);
    // Coinciding ends give no direction, and the division below would be by zero.
    if (!(length > 0))
        return std::nullopt;
    const QPointF unit = (to - from) / length;
    // The head grows with the line width but takes at most 60 percent of the arrow. At width 4, an
    // arrow of length 100 gets a head of 18, while one of length 20 gets 12. Widths below 1 count
    // as 1.
    const double headLength = std::min(0.6 * length, 4.5 * std::max(lineWidth, 1.0));
    const QPointF base = to - unit * headLength;
    ArrowHead head;
    head.tip = to;
    // The corners lie half a head length to either side of the base. From (0, 0) to (100, 0) at
    // width 4, the base is (82, 0), the corners are (82, 9) and (82, -9), and the shaft ends at
    // (85.6, 0), overlapping the head by 3.6.
    head.left = QPointF(base.x() - unit.y() * headLength / 2, base.y() + unit.x() * headLength / 2);
    head.right = QPointF(base.x() + unit.y() * headLength / 2, base.y() - unit.x() * headLength / 2);
    head.shaftEnd = to - unit * (0.8 * headLength);
    return head;
}

bool AnnotationShape::hitTest(const QPointF& point, double lineWidth, double tolerance, bool interior) const
{
    switch (m_kind) {
    case Kind::text:
    case Kind::counter:
        return Geometry::contains(Geometry::insetBy(bounds(), -tolerance).value_or(QRectF()), point);
    case Kind::pixelate:
    case Kind::blur: {
        const auto outer = Geometry::insetBy(*rect(), -tolerance);
        if (!outer || !Geometry::contains(*outer, point))
            return false;
        if (interior)
            return true;
        // With `interior` off, only a band around the edge counts, reaching `tolerance` to each
        // side. If no inner rectangle is left after shrinking, the whole outer area counts as
        // edge.
        const auto inner = Geometry::insetBy(*rect(), tolerance);
        return !inner || !Geometry::contains(*inner, point);
    }
    default:
        break;
    }
    QPainterPathStroker stroker;
    // Half the pen lies on each side of the outline, so the reach is half the line width plus the
    // tolerance: width 4 and tolerance 3 make a pen of 10, touching up to 5 away.
    stroker.setWidth(lineWidth + 2 * tolerance);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setMiterLimit(10);
    QPainterPath stroke = stroker.createStroke(path(lineWidth));
    // The outline of a stroke can overlap itself, and the default odd-even rule would turn those
    // overlaps into holes.
    stroke.setFillRule(Qt::WindingFill);
    if (stroke.contains(point))
        return true;
    // The stroked path stops at shaftEnd, so the rest of the head has to be tested as a triangle
    // of its own.
    if (m_kind == Kind::arrow) {
        if (const auto head = arrowHead(segment()->from, segment()->to, lineWidth))
            return QPolygonF({ head->tip, head->left, head->right }).containsPoint(point, Qt::WindingFill);
    }
    return false;
}

QList<std::pair<Handle, QPointF>> AnnotationShape::handles() const
{
    if (const QRectF* r = rect())
        return Handle::points(*r);
    if (const Segment* s = segment())
        return { { Handle::start, s->from }, { Handle::end, s->to } };
    return {};
}

AnnotationShape AnnotationShape::offsetBy(double dx, double dy) const
{
    const QPointF delta(dx, dy);
    // Several kinds share a payload type, so m_kind is passed on to keep a blur from becoming a
    // rectangle. Translating leaves a negative width or height as it is.
    if (const QRectF* r = rect())
        return { m_kind, r->translated(delta) };
    if (const Segment* s = segment())
        return { m_kind, Segment { s->from + delta, s->to + delta } };
    if (const TextContent* t = text()) {
        TextContent moved = *t;
        moved.origin += delta;
        return text(moved);
    }
    if (const Counter* c = counter())
        return counter(c->center + delta, c->number, c->fontSize);
    QList<QPointF> moved = *points();
    for (QPointF& p : moved)
        p += delta;
    return highlight(moved);
}

AnnotationShape AnnotationShape::resized(Handle handle, bool constrained, const QPointF& point) const
{
    // Standardised first, so that the handle acts on the sides as they appear even when the stored
    // width or height is negative.
    if (const QRectF* r = rect())
        return { m_kind, handle.resizedRect(constrained, point, Geometry::standardized(*r)) };
    if (const Segment* s = segment()) {
        if (handle != Handle::start && handle != Handle::end)
            return *this;
        // The end that is not dragged stays put and serves as the anchor for snapping.
        const QPointF& fixed = handle == Handle::end ? s->from : s->to;
        const QPointF moved = constrained && !Geometry::equal(point, fixed) ? snapTo45Degrees(point, fixed) : point;
        return handle == Handle::end ? AnnotationShape(m_kind, Segment { s->from, moved })
                                     : AnnotationShape(m_kind, Segment { moved, s->to });
    }
    return *this;
}

bool AnnotationShape::isTooSmall(double minimum) const
{
    // One short side is enough to reject a rectangle; a side equal to the minimum passes. fabs
    // lets rectangles with negative sizes be measured too.
    if (const QRectF* r = rect())
        return std::fabs(r->width()) < minimum || std::fabs(r->height()) < minimum;
    if (const Segment* s = segment())
        return distance(s->from, s->to) < minimum;
    if (const QList<QPointF>* list = points()) {
        // Measures the distance travelled, not the gap between the ends, so a stroke that returns
        // to its start still counts in full. A single point has length 0.
        double length = 0;
        for (qsizetype i = 1; i < list->size(); ++i)
            length += distance(list->at(i - 1), list->at(i));
        return length < minimum;
    }
    return false;
}

std::optional<AnnotationShape> AnnotationShape::forTool(
    EditorTool tool, bool constrained, const QPointF& start, const QPointF& end)
{
    switch (tool) {
    case EditorTool::arrow:
    case EditorTool::line: {
        const QPointF to = constrained && !Geometry::equal(end, start) ? snapTo45Degrees(end, start) : end;
        return tool == EditorTool::arrow ? arrow(start, to) : line(start, to);
    }
    case EditorTool::rectangle:
        return rectangle(draggedRect(start, end, constrained));
    case EditorTool::ellipse:
        return ellipse(draggedRect(start, end, constrained));
    case EditorTool::pixelate:
        return pixelate(draggedRect(start, end, constrained));
    case EditorTool::blur:
        return blur(draggedRect(start, end, constrained));
    case EditorTool::select:
    case EditorTool::text:
    case EditorTool::counter:
    case EditorTool::highlight:
    case EditorTool::crop:
        break;
    }
    return std::nullopt;
}

AnnotationShape AnnotationShape::highlight(const QList<QPointF>& points, bool constrained)
{
    // The empty list must leave here, since first() and last() below need an element. A single
    // point snaps to itself and yields a stroke of two equal points.
    if (!constrained || points.isEmpty())
        return highlight(points);
    return highlight(QList<QPointF> { points.first(), snapTo45Degrees(points.last(), points.first()) });
}
