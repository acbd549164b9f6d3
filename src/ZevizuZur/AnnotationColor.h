#pragma once

#include <QColor>
#include <QHashFunctions>
#include <QJsonObject>

#include <optional>

class JsonReader;

/// An sRGB colour of an annotation or a background. Components are nominally 0...1; nothing clamps them when a
/// colour is made or read, so a stored colour comes back exactly as it was.
struct AnnotationColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    constexpr AnnotationColor() = default;
    constexpr AnnotationColor(double red, double green, double blue, double alpha)
        : red(red)
        , green(green)
        , blue(blue)
        , alpha(alpha)
    {
    }

    /// The same colour with alpha 1.
    AnnotationColor opaque() const { return { red, green, blue, 1 }; }
    /// The colour for painting. QColor cannot hold alpha outside 0...1 (or NaN), so alpha is brought into that
    /// range here; red, green and blue beyond 0...1 keep their extended values.
    QColor cgColor() const;
    /// The colour of any QColor, converted to RGB with red, green and blue clamped to 0...1 (alpha as it is);
    /// none for an invalid colour.
    static std::optional<AnnotationColor> fromCGColor(const QColor& color);
    /// Black or white, whichever reads better on top of this colour (its alpha plays no part).
    AnnotationColor contrasting() const;

    QJsonObject toJson() const;
    static AnnotationColor fromJson(const JsonReader& json);

    /// All four components compare as numbers: 0 equals -0, a NaN equals nothing.
    friend bool operator==(const AnnotationColor&, const AnnotationColor&) = default;
};

inline size_t qHash(const AnnotationColor& color, size_t seed = 0)
{
    return qHashMulti(seed, color.red, color.green, color.blue, color.alpha);
}
