/*
 * Scales the named stroke and highlighter widths to document units, and finds the named width for
 * a raw value or a drawn width.
 */
#include "ZevizuZur/LineWidth.h"

#include "CoreKit/RawValueCases.h"

std::optional<LineWidth> LineWidth::fromRawValue(qint64 raw)
{
    return caseWithRawValue(allCases(), raw);
}

double LineWidth::highlighterPoints() const
{
    switch (m_value) {
    case thin:
        return 12;
    case medium:
        return 18;
    case thick:
        return 28;
    }
    // Covers a value outside the three cases, as the switch has no default.
    return 0;
}

double LineWidth::strokeWidth(double scale) const
{
    return strokePoints() * sizeFactor(scale);
}

double LineWidth::highlighterWidth(double scale) const
{
    return highlighterPoints() * sizeFactor(scale);
}

// At scale 2 a width of 8 gives `medium` (4 × 2); at scale 1 it gives `thick`.
std::optional<LineWidth> LineWidth::matching(double width, double scale)
{
    return firstMatching(allCases(), width, [scale](LineWidth w) { return w.strokeWidth(scale); });
}

std::optional<LineWidth> LineWidth::matchingHighlight(double width, double scale)
{
    return firstMatching(allCases(), width, [scale](LineWidth w) { return w.highlighterWidth(scale); });
}
