/*
 * Finds the text style that a raw string names, if any.
 */
#include "ZevizuZur/TextStyle.h"

#include "CoreKit/RawValueCases.h"

std::optional<TextStyle> TextStyle::fromRawValue(const QString& raw)
{
    return caseWithRawValue(allCases(), raw);
}
