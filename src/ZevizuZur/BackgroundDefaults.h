#pragma once

#include "ZevizuZur/AnnotationColor.h"
#include "ZevizuZur/AspectRatio.h"
#include "ZevizuZur/Background.h"
#include "ZevizuZur/BackgroundGradient.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class JsonReader;

/// How a new background looks, remembered in points and levels so that it looks the same on captures of any
/// scale.
struct BackgroundDefaults {
    /// Which fill a new background gets. The raw value is the identity.
    class FillKind {
    public:
        enum Value { gradient, solid };

        constexpr FillKind(Value value = gradient)
            : m_value(value)
        {
        }
        constexpr operator Value() const { return m_value; }

        static QList<FillKind> allCases() { return { gradient, solid }; }
        /// "gradient" or "solid".
        QString rawValue() const { return m_value == gradient ? QStringLiteral("gradient") : QStringLiteral("solid"); }
        static std::optional<FillKind> fromRawValue(const QString& raw);

    private:
        Value m_value;
    };

    FillKind fillKind = FillKind::gradient;
    BackgroundGradient gradient;
    /// Only its red, green and blue are drawn.
    AnnotationColor solidColor = Background::defaultSolidColor;
    /// Points, 0...200.
    qint64 padding = Background::defaultPadding;
    /// Points, 0...32.
    qint64 corners = Background::defaultCornerRadius;
    /// Shadow level, 0...100.
    qint64 shadow = BackgroundShadow::defaultLevel;
    /// None: the canvas takes any shape.
    std::optional<AspectRatio> aspectRatio;

    /// The first preset gradient, white, padding 64, corners 12, shadow 40, no aspect ratio.
    static BackgroundDefaults builtIn();

    /// The background a document of `scale` gets when the user turns the background on.
    Background background(double scale) const;

    /// Every member; "aspectRatio" is left out when there is none.
    QJsonObject toJson() const;
    /// Member by member: whatever is missing, null or unreadable takes its built-in value; lengths and the level
    /// are clamped to their ranges, an invalid gradient and a ratio with a side of 0 or less are dropped.
    /// Throws `DecodingError` only when `json` is not an object.
    static BackgroundDefaults fromJson(const JsonReader& json);

    friend bool operator==(const BackgroundDefaults&, const BackgroundDefaults&) = default;
};
