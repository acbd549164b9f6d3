#pragma once

#include "ZevizuZur/AnnotationLayer.h"
#include "ZevizuZur/ArrowHead.h"
#include "ZevizuZur/EditorTool.h"
#include "ZevizuZur/Handle.h"
#include "ZevizuZur/StyleUse.h"
#include "ZevizuZur/TextContent.h"

#include <QJsonObject>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <utility>
#include <variant>

class JsonReader;

/// The kind and geometry of an annotation, in document units with y pointing down. Rectangles are kept exactly
/// as given (a negative width stays negative); the geometry standardises them where it needs to.
class AnnotationShape {
public:
    /// The kinds, in the order that gives each its number.
    enum class Kind { rectangle, ellipse, line, arrow, text, counter, highlight, pixelate, blur };

    struct Segment {
        QPointF from;
        QPointF to;
    };
    struct Counter {
        QPointF center;
        qint64 number = 0;
        double fontSize = 0;
    };

    /// An empty rectangle at the origin.
    AnnotationShape();

    static AnnotationShape rectangle(const QRectF& rect);
    static AnnotationShape ellipse(const QRectF& rect);
    static AnnotationShape line(const QPointF& from, const QPointF& to);
    static AnnotationShape arrow(const QPointF& from, const QPointF& to);
    static AnnotationShape text(const TextContent& content);
    static AnnotationShape counter(const QPointF& center, qint64 number, double fontSize);
    static AnnotationShape highlight(const QList<QPointF>& points);
    static AnnotationShape pixelate(const QRectF& rect);
    static AnnotationShape blur(const QRectF& rect);

    Kind kind() const { return m_kind; }
    /// The kind's name as stored: "rectangle", "ellipse", …, "blur".
    static QString kindName(Kind kind);
    /// Exactly the nine names, case-sensitive.
    static std::optional<Kind> kindFromName(const QString& name);

    /// The payload, or null when the shape is of another kind. `rect` answers for rectangle, ellipse, pixelate
    /// and blur; `segment` for line and arrow; `points` for highlight.
    const QRectF* rect() const { return std::get_if<QRectF>(&m_payload); }
    const Segment* segment() const { return std::get_if<Segment>(&m_payload); }
    const TextContent* text() const { return std::get_if<TextContent>(&m_payload); }
    const Counter* counter() const { return std::get_if<Counter>(&m_payload); }
    const QList<QPointF>* points() const { return std::get_if<QList<QPointF>>(&m_payload); }

    AnnotationLayer layer() const;
    StyleUse styleUse() const;

    // Geometry.

    /// The bounding box: the standardised rectangle, the box of a line's ends (without its width), a text's laid
    /// out box (at least one unit wide, grown around a label box), a counter's disc, a highlight's points.
    QRectF bounds() const;
    /// The outline drawn and hit: see the geometry of each kind.
    QPainterPath path(double lineWidth) const;
    /// Whether `point` touches the shape: near the stroked outline for shapes drawn with a line, inside the grown
    /// bounds for text and counters, and for pixelate and blur inside the area (`interior`) or near its edge.
    bool hitTest(const QPointF& point, double lineWidth, double tolerance, bool interior) const;
    /// The resize handles with their points: eight for rectangular kinds, start and end for lines and arrows.
    QList<std::pair<Handle, QPointF>> handles() const;
    AnnotationShape offsetBy(double dx, double dy) const;
    AnnotationShape resized(Handle handle, bool constrained, const QPointF& point) const;
    bool isTooSmall(double minimum) const;

    /// The shape a drag from `start` to `end` makes with `tool`, or none for tools that do not drag out shapes.
    static std::optional<AnnotationShape> forTool(
        EditorTool tool, bool constrained, const QPointF& start, const QPointF& end);
    /// A highlighter stroke; constrained, only the first point and the last snapped to 45 degrees around it.
    static AnnotationShape highlight(const QList<QPointF>& points, bool constrained);
    /// The path of a highlighter stroke: quadratic curves through the midpoints, then a line to the last point.
    static QPainterPath highlightPath(const QList<QPointF>& points);
    /// The head of an arrow from `from` to `to`, or none when the ends coincide.
    static std::optional<ArrowHead> arrowHead(const QPointF& from, const QPointF& to, double lineWidth);

    // Coding.

    /// The kind's keys of an annotation object ("rect"; "from" and "to"; …), added to `object`.
    void writeJson(QJsonObject& object) const;
    /// Reads the keys of `kind` from an annotation object.
    static AnnotationShape fromJson(Kind kind, const JsonReader& annotation);

    /// The same kind and equal payloads, numbers compared exactly and rectangles as CoreGraphics compares them.
    friend bool operator==(const AnnotationShape& a, const AnnotationShape& b);

private:
    using Payload = std::variant<QRectF, Segment, TextContent, Counter, QList<QPointF>>;
    AnnotationShape(Kind kind, Payload payload);

    Kind m_kind;
    Payload m_payload;
};

/// `point` moved onto the nearest of the eight directions around `anchor`, keeping its distance along it.
QPointF snapTo45Degrees(const QPointF& point, const QPointF& anchor);
