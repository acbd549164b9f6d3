/*
 * Converts annotation colours to and from QColor and JSON, and picks a readable foreground.
 * Clamping happens only in the QColor conversions; the JSON functions pass the numbers through
 * unchanged.
 */
#include "ZevizuZur/AnnotationColor.h"

#include "ZevizuZur/JsonReader.h"

#include <algorithm>
#include <cmath>

namespace {

// Undoes the sRGB transfer curve for one component. Values up to 0.04045, negative ones included,
// take the straight segment, so pow() never gets a negative base.
double linear(double component)
{
    return component <= 0.04045 ? component / 12.92 : std::pow((component + 0.055) / 1.055, 2.4);
}

double clampedUnit(double value)
{
    // Written as a negation so that NaN, which fails every comparison, becomes 0 along with
    // negatives.
    if (!(value > 0))
        return 0;
    return std::min(value, 1.0);
}

} // namespace

QColor AnnotationColor::cgColor() const
{
    return QColor::fromRgbF(float(red), float(green), float(blue), float(clampedUnit(alpha)));
}

std::optional<AnnotationColor> AnnotationColor::fromCGColor(const QColor& color)
{
    if (!color.isValid())
        return std::nullopt;
    // Extended RGB already is RGB (and toRgb() would clamp it before we see it); every other colour model converts.
    const QColor rgb = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    return AnnotationColor(clampedUnit(rgb.redF()), clampedUnit(rgb.greenF()), clampedUnit(rgb.blueF()), rgb.alphaF());
}

AnnotationColor AnnotationColor::contrasting() const
{
    // Relative luminance, weighted on linear light. Pure green gives 0.7152 and gets black; pure
    // red gives 0.2126 and gets white, as does mid grey 0.5 at about 0.21. A NaN component fails
    // the test and also gets white.
    const double luminance = 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
    if (luminance > 0.3)
        return { 0, 0, 0, 1 };
    return { 1, 1, 1, 1 };
}

QJsonObject AnnotationColor::toJson() const
{
    return { { QStringLiteral("red"), red }, { QStringLiteral("green"), green }, { QStringLiteral("blue"), blue },
        { QStringLiteral("alpha"), alpha } };
}

AnnotationColor AnnotationColor::fromJson(const JsonReader& json)
{
    const double r = json[QStringLiteral("red")].number();
    const double g = json[QStringLiteral("green")].number();
    const double b = json[QStringLiteral("blue")].number();
    const double a = json[QStringLiteral("alpha")].number();
    return { r, g, b, a };
}
