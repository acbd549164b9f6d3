#include "ZevizuZur/LineWidth.h"

#include <cmath>

std::optional<LineWidth> LineWidth::fromRawValue(qint64 raw)
{
    for (LineWidth width : allCases()) {
        if (width.rawValue() == raw)
            return width;
    }
    return std::nullopt;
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

std::optional<LineWidth> LineWidth::matching(double width, double scale)
{
    for (LineWidth candidate : allCases()) {
        if (std::fabs(candidate.strokeWidth(scale) - width) < 0.01)
            return candidate;
    }
    return std::nullopt;
}

std::optional<LineWidth> LineWidth::matchingHighlight(double width, double scale)
{
    for (LineWidth candidate : allCases()) {
        if (std::fabs(candidate.highlighterWidth(scale) - width) < 0.01)
            return candidate;
    }
    return std::nullopt;
}
