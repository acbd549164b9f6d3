/*
 * Wraps the layer enum in a small value class that converts implicitly from and to it, so layers
 * work in switches and initialisers. Comparison and hashing both go through rawValue(), so equal
 * layers hash alike and sorting by layer gives the order of drawing.
 */
#pragma once

#include <QHashFunctions>
#include <QList>

#include <compare>
#include <optional>

/// The three drawing layers, ordered by raw value: redactions lie under highlights, highlights under marks.
class AnnotationLayer {
public:
    enum Value { redaction = 0, highlight = 1, mark = 2 };

    constexpr AnnotationLayer(Value value = mark)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    static QList<AnnotationLayer> allCases() { return { redaction, highlight, mark }; }

    int rawValue() const { return int(m_value); }
    /// Exactly 0, 1 and 2.
    static std::optional<AnnotationLayer> fromRawValue(qint64 raw)
    {
        // The range is checked on the full 64 bits, before the cast: 4294967297 cut to 32 bits
        // would pass as 1.
        if (raw < 0 || raw > 2)
            return std::nullopt;
        return AnnotationLayer(Value(raw));
    }

    friend auto operator<=>(AnnotationLayer a, AnnotationLayer b) { return a.rawValue() <=> b.rawValue(); }
    friend bool operator==(AnnotationLayer a, AnnotationLayer b) { return a.rawValue() == b.rawValue(); }

private:
    Value m_value;
};

inline size_t qHash(AnnotationLayer layer, size_t seed = 0)
{
    return qHash(layer.rawValue(), seed);
}
