#pragma once

#include "ZevizuZur/AnnotationColor.h"
#include "ZevizuZur/BackgroundGradient.h"

#include <QJsonObject>

#include <variant>

class JsonReader;

/// What fills a background canvas: a solid colour (only its red, green and blue are drawn) or a gradient.
class BackgroundFill {
public:
    static BackgroundFill solid(const AnnotationColor& color) { return BackgroundFill(color); }
    static BackgroundFill gradient(const BackgroundGradient& gradient) { return BackgroundFill(gradient); }

    /// The colour of a solid fill, or null for a gradient.
    const AnnotationColor* solidColor() const { return std::get_if<AnnotationColor>(&m_value); }
    /// The gradient of a gradient fill, or null for a solid one.
    const BackgroundGradient* gradient() const { return std::get_if<BackgroundGradient>(&m_value); }

    /// {"type": "solid", "color"} or {"type": "gradient", "stops", "angle"}.
    QJsonObject toJson() const;
    /// Throws `DocumentError::unknownFill` for any other "type", `DecodingError` otherwise.
    static BackgroundFill fromJson(const JsonReader& json);

    friend bool operator==(const BackgroundFill&, const BackgroundFill&) = default;

private:
    explicit BackgroundFill(std::variant<AnnotationColor, BackgroundGradient> value)
        : m_value(std::move(value))
    {
    }

    std::variant<AnnotationColor, BackgroundGradient> m_value;
};
