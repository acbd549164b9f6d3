/*
 * Gives the palette cases their string identities and their colour components, and turns a string
 * back into its case.
 */
#include "ZevizuZur/PaletteColor.h"

#include "CoreKit/RawValueCases.h"

QString PaletteColor::rawValue() const
{
    // `id()` and `qHash` are built on these strings, so two cases must not share one.
    switch (m_value) {
    case red:
        return QStringLiteral("red");
    case orange:
        return QStringLiteral("orange");
    case yellow:
        return QStringLiteral("yellow");
    case green:
        return QStringLiteral("green");
    case blue:
        return QStringLiteral("blue");
    case purple:
        return QStringLiteral("purple");
    case black:
        return QStringLiteral("black");
    case white:
        return QStringLiteral("white");
    }
    // A value outside the eight cases gives a null string.
    return {};
}

std::optional<PaletteColor> PaletteColor::fromRawValue(const QString& raw)
{
    return caseWithRawValue(allCases(), raw);
}

AnnotationColor PaletteColor::color() const
{
    // Components run from 0 to 1 in the order red, green, blue, alpha; the alpha is 1 in each
    // case.
    switch (m_value) {
    case red:
        return { 0.96, 0.18, 0.2, 1 };
    case orange:
        return { 1.0, 0.55, 0.1, 1 };
    case yellow:
        return { 1.0, 0.84, 0.04, 1 };
    case green:
        return { 0.2, 0.78, 0.35, 1 };
    case blue:
        return { 0.04, 0.48, 1.0, 1 };
    case purple:
        return { 0.69, 0.32, 0.87, 1 };
    case black:
        return { 0, 0, 0, 1 };
    case white:
        return { 1, 1, 1, 1 };
    }
    return {};
}
