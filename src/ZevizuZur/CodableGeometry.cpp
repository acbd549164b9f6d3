/*
 * Translates points, sizes and rectangles to JSON objects and back. Each encode and decode pair
 * must use the same key names, or written data can no longer be read; a shadow's offset is also
 * stored through the point form.
 */
#include "ZevizuZur/CodableGeometry.h"

#include "ZevizuZur/JsonReader.h"

#include <cmath>

QJsonObject CodablePoint::encode(const QPointF& point)
{
    return { { QStringLiteral("x"), point.x() }, { QStringLiteral("y"), point.y() } };
}

QPointF CodablePoint::decode(const JsonReader& json)
{
    const double x = json[QStringLiteral("x")].number();
    const double y = json[QStringLiteral("y")].number();
    return { x, y };
}

QJsonObject CodableSize::encode(const QSizeF& size)
{
    return { { QStringLiteral("width"), size.width() }, { QStringLiteral("height"), size.height() } };
}

QSizeF CodableSize::decode(const JsonReader& json)
{
    const double width = json[QStringLiteral("width")].number();
    const double height = json[QStringLiteral("height")].number();
    return { width, height };
}

// The origin does not move when a negative size loses its sign: x 10 with width -4 is written as x
// 10 with width 4.
QJsonObject CodableRect::encode(const QRectF& rect)
{
    return { { QStringLiteral("x"), rect.x() }, { QStringLiteral("y"), rect.y() },
        { QStringLiteral("width"), std::fabs(rect.width()) }, { QStringLiteral("height"), std::fabs(rect.height()) } };
}

// No sign is changed here, so a negative width in the JSON stays negative in the rectangle.
QRectF CodableRect::decode(const JsonReader& json)
{
    const double x = json[QStringLiteral("x")].number();
    const double y = json[QStringLiteral("y")].number();
    const double width = json[QStringLiteral("width")].number();
    const double height = json[QStringLiteral("height")].number();
    return { x, y, width, height };
}
