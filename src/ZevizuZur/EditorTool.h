#pragma once

#include "ZevizuZur/StyleUse.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

/// The editor's tools. The raw value is the case's name and the identity.
class EditorTool {
public:
    enum Value { select, arrow, rectangle, ellipse, line, text, counter, highlight, pixelate, blur, crop };

    constexpr EditorTool(Value value = select)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    static QList<EditorTool> allCases()
    {
        return { select, arrow, rectangle, ellipse, line, text, counter, highlight, pixelate, blur, crop };
    }

    QString rawValue() const;
    QString id() const { return rawValue(); }
    /// Exactly the eleven names, case-sensitive.
    static std::optional<EditorTool> fromRawValue(const QString& raw);

    /// The style controls the tool shows: colour and line width for the drawing tools, colour, text size and
    /// text style for text, colour and text size for counters, none for the others.
    StyleUse styleUse() const;

    /// The tool's one-letter key, lower case: v a r o l t n h p b c in case order.
    QString shortcutKey() const;
    /// The tool whose key is exactly `key` (one lower-case letter), or none.
    static std::optional<EditorTool> fromShortcut(const QString& key);

private:
    Value m_value;
};

inline size_t qHash(EditorTool tool, size_t seed = 0)
{
    return qHash(tool.rawValue(), seed);
}
