#pragma once

#include <QHashFunctions>
#include <QList>
#include <QPointF>
#include <QRectF>

#include <utility>

/// The resize handles: the eight of a rectangle, clockwise from the top-left corner, then the two ends of a line
/// or arrow.
class Handle {
public:
    enum Value { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left, start, end };

    constexpr Handle(Value value = topLeft)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    static QList<Handle> allCases()
    {
        return { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left, start, end };
    }

    /// The eight rectangle handles with their points on `rect`, in case order.
    static QList<std::pair<Handle, QPointF>> points(const QRectF& rect);
    /// `rect` with this handle dragged to `point`. Unconstrained (or constrained on an edge) the dragged edges
    /// follow the point, flipping the rectangle when one crosses its opposite; constrained on a corner the result
    /// is a square from the opposite corner towards the point. The ends of a line change nothing.
    QRectF resizedRect(bool constrained, const QPointF& point, const QRectF& rect) const;

private:
    Value m_value;
};

inline size_t qHash(Handle handle, size_t seed = 0)
{
    return qHash(int(Handle::Value(handle)), seed);
}
