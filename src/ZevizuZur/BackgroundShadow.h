#pragma once

#include "CoreKit/Numbers.h"

#include <QJsonObject>
#include <QPointF>

class JsonReader;

/// The soft black drop shadow under a background's content, in document units (a positive offset y moves it
/// down). An opacity of 0 means no shadow.
struct BackgroundShadow {
    double blur = 0;
    QPointF offset;
    double opacity = 0;

    static constexpr Numbers::ClosedRange<qint64> levelRange { 0, 100 };
    static constexpr qint64 defaultLevel = 40;
    /// In points.
    static constexpr double standardBlur = 32;
    /// In points, downwards.
    static constexpr double standardOffset = 12;
    static constexpr double maximumOpacity = 0.6;

    /// Blur finite and not negative, offset finite, opacity finite and within 0...1.
    bool isValid() const;

    /// The shadow of a panel level (clamped to 0...100) on a document of `scale`: the standard blur and offset
    /// in points, and an opacity growing with the level up to the maximum.
    static BackgroundShadow fromLevel(qint64 level, double scale);
    /// The panel level 0...100 of this shadow's opacity.
    qint64 level() const;

    QJsonObject toJson() const;
    static BackgroundShadow fromJson(const JsonReader& json);

    friend bool operator==(const BackgroundShadow& a, const BackgroundShadow& b)
    {
        return a.blur == b.blur && a.offset.x() == b.offset.x() && a.offset.y() == b.offset.y()
            && a.opacity == b.opacity;
    }
};
