#pragma once

#include "ZevizuZur/AnnotationColor.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QRectF>

#include <utility>

class JsonReader;

/// A linear gradient: colour stops along a line whose direction is `angle` in degrees (0 runs from the bottom
/// edge to the top, 90 from left to right, 180 from top to bottom).
struct BackgroundGradient {
    struct Stop {
        AnnotationColor color;
        /// 0 at the start of the gradient line, 1 at its end.
        double location = 0;

        QJsonObject toJson() const;
        static Stop fromJson(const JsonReader& json);

        friend bool operator==(const Stop&, const Stop&) = default;
    };

    QList<Stop> stops;
    double angle = 0;

    /// At least two stops, a finite angle, every location finite, within 0...1 and never decreasing.
    bool isValid() const;

    /// The start and end of the gradient line across `rect`, long enough that the first and last colours reach
    /// exactly into two opposite corners.
    static std::pair<QPointF, QPointF> endPoints(const QRectF& rect, double angle);
    /// Colour i of n at i / (n − 1) (at 0 and 1 for one or two colours).
    static BackgroundGradient evenlySpaced(const QList<AnnotationColor>& colors, double angle);
    /// Opaque colours from 0xRRGGBB numbers, evenly spaced.
    static BackgroundGradient fromHex(const QList<quint32>& colors, double angle);

    /// {"stops", "angle"}: a gradient on its own, and the inside of a gradient fill.
    QJsonObject toJson() const;
    static BackgroundGradient fromJson(const JsonReader& json);

    friend bool operator==(const BackgroundGradient&, const BackgroundGradient&) = default;
};

inline size_t qHash(const BackgroundGradient::Stop& stop, size_t seed = 0)
{
    return qHashMulti(seed, stop.color, stop.location);
}

inline size_t qHash(const BackgroundGradient& gradient, size_t seed = 0)
{
    seed = qHashMulti(seed, gradient.stops.size());
    for (const BackgroundGradient::Stop& stop : gradient.stops)
        seed = qHash(stop, seed);
    return qHashMulti(seed, gradient.angle);
}
