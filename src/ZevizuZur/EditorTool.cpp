/*
 * Maps each tool to its raw string, its style controls and its shortcut letter, and finds a tool
 * again from either text. The forward mappings are switches over the enumerators, while both
 * reverse lookups go through `allCases()`, so a new tool needs an entry in each switch and in that
 * list.
 */
#include "ZevizuZur/EditorTool.h"

#include "CoreKit/RawValueCases.h"

QString EditorTool::rawValue() const
{
    switch (m_value) {
    case select:
        return QStringLiteral("select");
    case arrow:
        return QStringLiteral("arrow");
    case rectangle:
        return QStringLiteral("rectangle");
    case ellipse:
        return QStringLiteral("ellipse");
    case line:
        return QStringLiteral("line");
    case text:
        return QStringLiteral("text");
    case counter:
        return QStringLiteral("counter");
    case highlight:
        return QStringLiteral("highlight");
    case pixelate:
        return QStringLiteral("pixelate");
    case blur:
        return QStringLiteral("blur");
    case crop:
        return QStringLiteral("crop");
    }
    return {};
}

std::optional<EditorTool> EditorTool::fromRawValue(const QString& raw)
{
    return caseWithRawValue(allCases(), raw);
}

// The controls are flags joined with `|`, so a caller can test for one of them: text has colour,
// size and style, while a counter has no text style.
StyleUse EditorTool::styleUse() const
{
    switch (m_value) {
    case arrow:
    case rectangle:
    case ellipse:
    case line:
    case highlight:
        return StyleUse::color | StyleUse::lineWidth;
    case text:
        return StyleUse::color | StyleUse::textSize | StyleUse::textStyle;
    case counter:
        return StyleUse::color | StyleUse::textSize;
    case select:
    case pixelate:
    case blur:
    case crop:
        break;
    }
    // Reached by the tools that draw with no adjustable style; the empty set means no control
    // applies.
    return StyleUse();
}

// The letters must stay distinct, because `fromShortcut` returns the first tool that matches and a
// second one with the same letter could not be reached by key.
QString EditorTool::shortcutKey() const
{
    switch (m_value) {
    case select:
        return QStringLiteral("v");
    case arrow:
        return QStringLiteral("a");
    case rectangle:
        return QStringLiteral("r");
    case ellipse:
        return QStringLiteral("o");
    case line:
        return QStringLiteral("l");
    case text:
        return QStringLiteral("t");
    case counter:
        return QStringLiteral("n");
    case highlight:
        return QStringLiteral("h");
    case pixelate:
        return QStringLiteral("p");
    case blur:
        return QStringLiteral("b");
    case crop:
        return QStringLiteral("c");
    }
    return {};
}

std::optional<EditorTool> EditorTool::fromShortcut(const QString& key)
{
    for (const EditorTool tool : allCases()) {
        // An exact, case-sensitive comparison: "v" finds select, while "V" finds nothing.
        if (tool.shortcutKey() == key)
            return tool;
    }
    return std::nullopt;
}
