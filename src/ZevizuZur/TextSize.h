#pragma once

#include "ZevizuZur/SizeFactor.h"

#include <QHashFunctions>
#include <QList>

#include <optional>

/// The named text sizes. The raw value is the font size in points and the identity.
class TextSize {
public:
    enum Value { small = 14, medium = 20, large = 32 };

    constexpr TextSize(Value value = medium)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    static QList<TextSize> allCases() { return { small, medium, large }; }

    int rawValue() const { return int(m_value); }
    int id() const { return rawValue(); }
    /// Exactly 14, 20 and 32.
    static std::optional<TextSize> fromRawValue(qint64 raw);

    double points() const { return rawValue(); }
    /// The size in document units: points times max(1, scale).
    double fontSize(double scale) const { return points() * sizeFactor(scale); }
    /// The first case whose size in document units is within 0.01 of `fontSize`, or none.
    static std::optional<TextSize> matching(double fontSize, double scale);

private:
    Value m_value;
};

inline size_t qHash(TextSize size, size_t seed = 0)
{
    return qHash(size.rawValue(), seed);
}
