#pragma once

#include "ZevizuZur/SizeFactor.h"

#include <QHashFunctions>
#include <QList>

#include <optional>

/// The named stroke widths. The raw value is the stroke width in points and the identity.
class LineWidth {
public:
    enum Value { thin = 2, medium = 4, thick = 8 };

    constexpr LineWidth(Value value = medium)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    static QList<LineWidth> allCases() { return { thin, medium, thick }; }

    int rawValue() const { return int(m_value); }
    int id() const { return rawValue(); }
    /// Exactly 2, 4 and 8.
    static std::optional<LineWidth> fromRawValue(qint64 raw);

    /// Unscaled widths in points: the stroke (2, 4, 8) and the highlighter (12, 18, 28).
    double strokePoints() const { return rawValue(); }
    double highlighterPoints() const;
    /// The widths in document units at a document scale: points times max(1, scale).
    double strokeWidth(double scale) const;
    double highlighterWidth(double scale) const;

    /// The first case whose width in document units is within 0.01 of `width`, or none.
    static std::optional<LineWidth> matching(double width, double scale);
    static std::optional<LineWidth> matchingHighlight(double width, double scale);

private:
    Value m_value;
};

inline size_t qHash(LineWidth width, size_t seed = 0)
{
    return qHash(width.rawValue(), seed);
}
