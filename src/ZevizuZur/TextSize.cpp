/*
 * Finds a named text size by raw value or by scaled font size.
 */
#include "ZevizuZur/TextSize.h"

#include "CoreKit/RawValueCases.h"

std::optional<TextSize> TextSize::fromRawValue(qint64 raw)
{
    return caseWithRawValue(allCases(), raw);
}

std::optional<TextSize> TextSize::matching(double fontSize, double scale)
{
    // At scale 2, 40 gives `medium`.
    return firstMatching(allCases(), fontSize, [scale](TextSize size) { return size.fontSize(scale); });
}
