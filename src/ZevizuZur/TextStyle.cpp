#include "ZevizuZur/TextStyle.h"

std::optional<TextStyle> TextStyle::fromRawValue(const QString& raw)
{
    for (TextStyle style : allCases()) {
        if (style.rawValue() == raw)
            return style;
    }
    return std::nullopt;
}
