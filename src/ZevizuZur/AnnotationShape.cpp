/*
 * Holds what an annotation draws as a kind plus a payload, where several kinds share one payload
 * type. The factories and fromJson() pair the two correctly, and the other methods rely on that
 * pairing. Layer, style use and the type name follow from the kind, while equality and writeJson()
 * pick their branch by payload. Annotation writes the kind's name beside the shape's keys and
 * resolves it again before calling fromJson().
 */
#include "ZevizuZur/AnnotationShape.h"

#include "ZevizuZur/CodableGeometry.h"
#include "ZevizuZur/Geometry.h"
#include "ZevizuZur/JsonReader.h"

#include <QJsonArray>

// A default shape is an empty rectangle at the origin, so there is no shape without a kind and a
// payload.
AnnotationShape::AnnotationShape()
    : AnnotationShape(Kind::rectangle, QRectF(0, 0, 0, 0))
{
}

// Stores the pair as given, without checking that the payload suits the kind; callers must match
// them.
AnnotationShape::AnnotationShape(Kind kind, Payload payload)
    : m_kind(kind)
    , m_payload(std::move(payload))
{
}

AnnotationShape AnnotationShape::rectangle(const QRectF& rect)
{
    return { Kind::rectangle, rect };
}

AnnotationShape AnnotationShape::ellipse(const QRectF& rect)
{
    return { Kind::ellipse, rect };
}

// The direction is part of the value: a line from A to B does not equal one from B to A.
AnnotationShape AnnotationShape::line(const QPointF& from, const QPointF& to)
{
    return { Kind::line, Segment { from, to } };
}

AnnotationShape AnnotationShape::arrow(const QPointF& from, const QPointF& to)
{
    return { Kind::arrow, Segment { from, to } };
}

AnnotationShape AnnotationShape::text(const TextContent& content)
{
    return { Kind::text, content };
}

AnnotationShape AnnotationShape::counter(const QPointF& center, qint64 number, double fontSize)
{
    return { Kind::counter, Counter { center, number, fontSize } };
}

AnnotationShape AnnotationShape::highlight(const QList<QPointF>& points)
{
    return { Kind::highlight, points };
}

// Carries the same payload as rectangle(); only the kind moves it to the redaction layer and takes
// away its style settings.
AnnotationShape AnnotationShape::pixelate(const QRectF& rect)
{
    return { Kind::pixelate, rect };
}

AnnotationShape AnnotationShape::blur(const QRectF& rect)
{
    return { Kind::blur, rect };
}

// These names are stored as "type" in saved documents. Changing one would make annotations already
// written under the old name fail to load.
QString AnnotationShape::kindName(Kind kind)
{
    switch (kind) {
    case Kind::rectangle:
        return QStringLiteral("rectangle");
    case Kind::ellipse:
        return QStringLiteral("ellipse");
    case Kind::line:
        return QStringLiteral("line");
    case Kind::arrow:
        return QStringLiteral("arrow");
    case Kind::text:
        return QStringLiteral("text");
    case Kind::counter:
        return QStringLiteral("counter");
    case Kind::highlight:
        return QStringLiteral("highlight");
    case Kind::pixelate:
        return QStringLiteral("pixelate");
    case Kind::blur:
        return QStringLiteral("blur");
    }
    return {};
}

std::optional<AnnotationShape::Kind> AnnotationShape::kindFromName(const QString& name)
{
    // Searching through kindName() keeps both directions in agreement. A new kind must be added to
    // this list too, or it would be written but refused on reading. The match is exact, so "Arrow"
    // finds nothing.
    for (Kind kind : { Kind::rectangle, Kind::ellipse, Kind::line, Kind::arrow, Kind::text, Kind::counter,
             Kind::highlight, Kind::pixelate, Kind::blur }) {
        if (kindName(kind) == name)
            return kind;
    }
    return std::nullopt;
}

AnnotationLayer AnnotationShape::layer() const
{
    switch (m_kind) {
    case Kind::pixelate:
    case Kind::blur:
        return AnnotationLayer::redaction;
    case Kind::highlight:
        return AnnotationLayer::highlight;
    // Covers rectangle, ellipse, line, arrow, text and counter. A kind added later also lands here
    // unless it gets its own case.
    default:
        return AnnotationLayer::mark;
    }
}

StyleUse AnnotationShape::styleUse() const
{
    switch (m_kind) {
    case Kind::rectangle:
    case Kind::ellipse:
    case Kind::line:
    case Kind::arrow:
    case Kind::highlight:
        return StyleUse::color | StyleUse::lineWidth;
    case Kind::text:
        return StyleUse::color | StyleUse::textSize | StyleUse::textStyle;
    case Kind::counter:
        return StyleUse::color | StyleUse::textSize;
    case Kind::pixelate:
    case Kind::blur:
        // Redactions use no style setting, so they fall through to the empty set below.
        break;
    }
    return StyleUse();
}

bool operator==(const AnnotationShape& a, const AnnotationShape& b)
{
    // Must come first: equal kinds carry the same payload type, which is why b's accessors can be
    // dereferenced below after testing only a's. It also keeps a rectangle and a blur over the
    // same area unequal.
    if (a.m_kind != b.m_kind)
        return false;
    if (const QRectF* r = a.rect())
        return Geometry::equal(*r, *b.rect());
    if (const auto* s = a.segment())
        return Geometry::equal(s->from, b.segment()->from) && Geometry::equal(s->to, b.segment()->to);
    if (const TextContent* t = a.text())
        return *t == *b.text();
    if (const auto* c = a.counter()) {
        const auto* other = b.counter();
        return Geometry::equal(c->center, other->center) && c->number == other->number
            && c->fontSize == other->fontSize;
    }
    // Only a highlight gets this far, so both point lists are present. Points are compared in
    // order, so the same stroke reversed is a different shape.
    const QList<QPointF>& points = *a.points();
    const QList<QPointF>& others = *b.points();
    // Also keeps others.at(i) within range in the loop.
    if (points.size() != others.size())
        return false;
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (!Geometry::equal(points.at(i), others.at(i)))
            return false;
    }
    return true;
}

// Adds keys to an object that already holds the annotation's own, so no shape key may be called
// "id", "style" or "type". A rectangle and a blur write the same "rect"; only the "type" set by
// the caller tells them apart.
void AnnotationShape::writeJson(QJsonObject& object) const
{
    if (const QRectF* r = rect()) {
        object[QStringLiteral("rect")] = CodableRect::encode(*r);
    } else if (const Segment* s = segment()) {
        object[QStringLiteral("from")] = CodablePoint::encode(s->from);
        object[QStringLiteral("to")] = CodablePoint::encode(s->to);
    } else if (const TextContent* t = text()) {
        object[QStringLiteral("origin")] = CodablePoint::encode(t->origin);
        object[QStringLiteral("string")] = t->string;
        object[QStringLiteral("fontSize")] = t->fontSize;
        object[QStringLiteral("textStyle")] = t->style.rawValue();
    } else if (const Counter* c = counter()) {
        object[QStringLiteral("center")] = CodablePoint::encode(c->center);
        object[QStringLiteral("number")] = c->number;
        object[QStringLiteral("fontSize")] = c->fontSize;
    } else {
        QJsonArray array;
        for (const QPointF& point : *points())
            array.append(CodablePoint::encode(point));
        // An empty list still writes an empty array, so the "points" key that fromJson() reads is
        // there.
        object[QStringLiteral("points")] = array;
    }
}

// Reads just the keys that writeJson() writes for this kind, so the two must change together. The
// kind is passed on with the shared payloads, so a "rect" read for a blur comes back as a blur.
AnnotationShape AnnotationShape::fromJson(Kind kind, const JsonReader& json)
{
    switch (kind) {
    case Kind::rectangle:
    case Kind::ellipse:
    case Kind::pixelate:
    case Kind::blur:
        return { kind, CodableRect::decode(json[QStringLiteral("rect")]) };
    case Kind::line:
    case Kind::arrow: {
        const QPointF from = CodablePoint::decode(json[QStringLiteral("from")]);
        const QPointF to = CodablePoint::decode(json[QStringLiteral("to")]);
        return { kind, Segment { from, to } };
    }
    case Kind::text: {
        TextContent content;
        content.origin = CodablePoint::decode(json[QStringLiteral("origin")]);
        content.string = json[QStringLiteral("string")].string();
        content.fontSize = json[QStringLiteral("fontSize")].number();
        // The reader is kept, not just its string, so that an unknown style can be reported
        // against this value. The dereference after the check relies on fail() not returning.
        const JsonReader style = json[QStringLiteral("textStyle")];
        const auto textStyle = TextStyle::fromRawValue(style.string());
        if (!textStyle)
            style.fail(QStringLiteral("the text style is neither \"plain\" nor \"background\""));
        content.style = *textStyle;
        return text(content);
    }
    case Kind::counter: {
        const QPointF center = CodablePoint::decode(json[QStringLiteral("center")]);
        const qint64 number = json[QStringLiteral("number")].integer();
        const double fontSize = json[QStringLiteral("fontSize")].number();
        return counter(center, number, fontSize);
    }
    case Kind::highlight: {
        QList<QPointF> points;
        for (const JsonReader& point : json[QStringLiteral("points")].elements())
            points.append(CodablePoint::decode(point));
        return highlight(points);
    }
    }
    // Reached only with a kind outside the nine handled above; gives the default empty rectangle.
    return {};
}
