#pragma once

#include "ZevizuZur/AnnotationColor.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

/// The eight colours of the editor's palette. The raw value is the identity.
class PaletteColor {
public:
    enum Value { red, orange, yellow, green, blue, purple, black, white };

    constexpr PaletteColor(Value value = red)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    static QList<PaletteColor> allCases() { return { red, orange, yellow, green, blue, purple, black, white }; }

    /// "red", "orange", …, "white".
    QString rawValue() const;
    QString id() const { return rawValue(); }
    /// Exactly the eight raw values; anything else gives none.
    static std::optional<PaletteColor> fromRawValue(const QString& raw);

    /// The case's colour, always opaque.
    AnnotationColor color() const;

private:
    Value m_value;
};

inline size_t qHash(PaletteColor color, size_t seed = 0)
{
    return qHash(color.rawValue(), seed);
}
