#pragma once

#include <QJsonObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

class JsonReader;

/// The JSON forms of points, sizes and rectangles: {"x", "y"}, {"width", "height"} and {"x", "y", "width",
/// "height"}.
struct CodablePoint {
    static QJsonObject encode(const QPointF& point);
    static QPointF decode(const JsonReader& json);
};

struct CodableSize {
    static QJsonObject encode(const QSizeF& size);
    static QSizeF decode(const JsonReader& json);
};

/// A rectangle is written with its stored origin and its absolute width and height, and read from the four
/// numbers as they stand.
struct CodableRect {
    static QJsonObject encode(const QRectF& rect);
    static QRectF decode(const JsonReader& json);
};
