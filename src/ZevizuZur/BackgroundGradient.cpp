/*
 * Builds gradients from colour lists or JSON, writes them back, and works out where the gradient
 * line runs across a rectangle. The factories and fromJson do not check their result; isValid is
 * the separate test for it.
 */
#include "ZevizuZur/BackgroundGradient.h"

#include "ZevizuZur/Geometry.h"
#include "ZevizuZur/JsonReader.h"

#include <QJsonArray>

#include <cmath>
#include <numbers>

QJsonObject BackgroundGradient::Stop::toJson() const
{
    return { { QStringLiteral("color"), color.toJson() }, { QStringLiteral("location"), location } };
}

BackgroundGradient::Stop BackgroundGradient::Stop::fromJson(const JsonReader& json)
{
    const AnnotationColor color = AnnotationColor::fromJson(json[QStringLiteral("color")]);
    const double location = json[QStringLiteral("location")].number();
    return { color, location };
}

bool BackgroundGradient::isValid() const
{
    if (stops.size() < 2 || !std::isfinite(angle))
        return false;
    // Starting at 0 and comparing with < lets neighbouring stops share a location, which gives a
    // hard colour edge.
    double previous = 0;
    for (const Stop& stop : stops) {
        if (!std::isfinite(stop.location) || stop.location < 0 || stop.location > 1 || stop.location < previous)
            return false;
        previous = stop.location;
    }
    return true;
}

std::pair<QPointF, QPointF> BackgroundGradient::endPoints(const QRectF& rect, double angle)
{
    const double radians = angle * std::numbers::pi / 180;
    const double s = std::sin(radians);
    const double c = std::cos(radians);
    const QRectF r = Geometry::standardized(rect);
    // This is the rectangle's extent projected onto the gradient direction. For 100 × 50 at 90° it
    // is 100, giving (0, 25) to (100, 25); at 45° it is about 106, giving (12.5, 62.5) to (87.5,
    // -12.5), outside the rectangle.
    const double length = std::fabs(s) * r.width() + std::fabs(c) * r.height();
    const double mx = r.x() + r.width() / 2;
    const double my = r.y() + r.height() / 2;
    return { QPointF(mx - s * length / 2, my + c * length / 2), QPointF(mx + s * length / 2, my - c * length / 2) };
}

BackgroundGradient BackgroundGradient::evenlySpaced(const QList<AnnotationColor>& colors, double angle)
{
    BackgroundGradient gradient;
    gradient.angle = angle;
    // Three colours divide by 2 and land at 0, 0.5 and 1; a single colour divides by 1, which
    // avoids 0 / 0.
    const double divisor = colors.size() > 2 ? double(colors.size() - 1) : 1;
    for (qsizetype i = 0; i < colors.size(); ++i)
        gradient.stops.append({ colors.at(i), double(i) / divisor });
    return gradient;
}

BackgroundGradient BackgroundGradient::fromHex(const QList<quint32>& colors, double angle)
{
    QList<AnnotationColor> converted;
    // 0xFF8000 becomes 1, 128 / 255 and 0; bits above the lowest 24 are ignored.
    for (quint32 rgb : colors) {
        converted.append(AnnotationColor(
            double((rgb >> 16) & 0xFF) / 255, double((rgb >> 8) & 0xFF) / 255, double(rgb & 0xFF) / 255, 1));
    }
    return evenlySpaced(converted, angle);
}

QJsonObject BackgroundGradient::toJson() const
{
    QJsonArray array;
    for (const Stop& stop : stops)
        array.append(stop.toJson());
    return { { QStringLiteral("stops"), array }, { QStringLiteral("angle"), angle } };
}

BackgroundGradient BackgroundGradient::fromJson(const JsonReader& json)
{
    BackgroundGradient gradient;
    for (const JsonReader& stop : json[QStringLiteral("stops")].elements())
        gradient.stops.append(Stop::fromJson(stop));
    gradient.angle = json[QStringLiteral("angle")].number();
    return gradient;
}
