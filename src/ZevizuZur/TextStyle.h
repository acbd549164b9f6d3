#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

/// How a text annotation is drawn: `plain`, the letters in the annotation's colour; `background`, the letters in
/// the contrasting colour on a label box filled with the annotation's colour.
class TextStyle {
public:
    enum Value { plain, background };

    constexpr TextStyle(Value value = plain)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    static QList<TextStyle> allCases() { return { plain, background }; }

    /// "plain" or "background".
    QString rawValue() const { return m_value == plain ? QStringLiteral("plain") : QStringLiteral("background"); }
    QString id() const { return rawValue(); }
    static std::optional<TextStyle> fromRawValue(const QString& raw);

private:
    Value m_value;
};

inline size_t qHash(TextStyle style, size_t seed = 0)
{
    return qHash(style.rawValue(), seed);
}
