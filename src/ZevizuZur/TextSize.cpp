#include "ZevizuZur/TextSize.h"

#include <cmath>

std::optional<TextSize> TextSize::fromRawValue(qint64 raw)
{
    for (TextSize size : allCases()) {
        if (size.rawValue() == raw)
            return size;
    }
    return std::nullopt;
}

std::optional<TextSize> TextSize::matching(double fontSize, double scale)
{
    for (TextSize candidate : allCases()) {
        if (std::fabs(candidate.fontSize(scale) - fontSize) < 0.01)
            return candidate;
    }
    return std::nullopt;
}
