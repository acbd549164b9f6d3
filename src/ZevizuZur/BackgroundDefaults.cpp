/*
 * Turns remembered background settings into a background for a document's scale, and stores and
 * restores them as JSON. Reading takes each member separately with its built-in value as the
 * fallback, so one bad entry does not cost the others. Lengths and the shadow level are clamped on
 * reading, not when a background is made.
 */
#include "ZevizuZur/BackgroundDefaults.h"

#include "CoreKit/RawValueCases.h"
#include "ZevizuZur/BackgroundPresets.h"
#include "ZevizuZur/CodingError.h"
#include "ZevizuZur/JsonReader.h"
#include "ZevizuZur/SizeFactor.h"
#include "ZevizuZur/TolerantDecoding.h"

std::optional<BackgroundDefaults::FillKind> BackgroundDefaults::FillKind::fromRawValue(const QString& raw)
{
    return caseWithRawValue(allCases(), raw);
}

BackgroundDefaults BackgroundDefaults::builtIn()
{
    BackgroundDefaults defaults;
    // The other members already have their built-in values from their initialisers. The preset
    // list must not be empty, as first() has no fallback.
    defaults.gradient = BackgroundPresets::gradients().first();
    return defaults;
}

Background BackgroundDefaults::background(double scale) const
{
    const double s = sizeFactor(scale);
    Background result;
    // Only the chosen fill is used, while the settings keep both, so switching the kind loses
    // neither. A solid fill drops any stored transparency.
    result.fill = fillKind == FillKind::solid ? BackgroundFill::solid(solidColor.opaque())
                                              : BackgroundFill::gradient(gradient);
    // With a factor of 2, padding 64 becomes 128 and corners 12 become 24. The shadow is given
    // `scale` itself, not the factor.
    result.padding = double(padding) * s;
    result.cornerRadius = double(corners) * s;
    result.shadow = BackgroundShadow::fromLevel(shadow, scale);
    result.aspectRatio = aspectRatio;
    return result;
}

QJsonObject BackgroundDefaults::toJson() const
{
    QJsonObject object {
        { QStringLiteral("fillKind"), fillKind.rawValue() },
        { QStringLiteral("gradient"), gradient.toJson() },
        { QStringLiteral("solidColor"), solidColor.toJson() },
        { QStringLiteral("padding"), padding },
        { QStringLiteral("corners"), corners },
        { QStringLiteral("shadow"), shadow },
    };
    if (aspectRatio)
        object[QStringLiteral("aspectRatio")] = aspectRatio->toJson();
    return object;
}

BackgroundDefaults BackgroundDefaults::fromJson(const JsonReader& json)
{
    // Has to come first, because the reads below replace failures with built-in values instead of
    // reporting them.
    if (!json.value().isObject())
        throw DecodingError(DecodingError::Kind::typeMismatch, json.codingPath(), QStringLiteral("expected an object"));
    const BackgroundDefaults builtIn = BackgroundDefaults::builtIn();
    BackgroundDefaults result;
    result.fillKind = TolerantDecoding::member(json, QStringLiteral("fillKind"), builtIn.fillKind,
        [](const JsonReader& value) { return FillKind::fromRawValue(value.string()); });
    // An invalid gradient is replaced; the fill kind stays as read.
    result.gradient = TolerantDecoding::member(json, QStringLiteral("gradient"), builtIn.gradient,
        [](const JsonReader& value) -> std::optional<BackgroundGradient> {
            const BackgroundGradient read = BackgroundGradient::fromJson(value);
            if (!read.isValid())
                return std::nullopt;
            return read;
        });
    result.solidColor = TolerantDecoding::member(json, QStringLiteral("solidColor"), builtIn.solidColor,
        [](const JsonReader& value) { return std::optional(AnnotationColor::fromJson(value)); });
    const auto integer = [](const JsonReader& value) { return std::optional(value.integer()); };
    // Clamping wraps the finished read: a stored 500 becomes 200 and -5 becomes 0, while an
    // unreadable value gives the built-in 64.
    result.padding = Background::paddingRange.clamped(
        TolerantDecoding::member(json, QStringLiteral("padding"), builtIn.padding, integer));
    result.corners = Background::cornerRadiusRange.clamped(
        TolerantDecoding::member(json, QStringLiteral("corners"), builtIn.corners, integer));
    result.shadow = BackgroundShadow::levelRange.clamped(
        TolerantDecoding::member(json, QStringLiteral("shadow"), builtIn.shadow, integer));
    // A ratio with a side of 0 or less is no ratio: the canvas takes any shape, as built in.
    const auto ratio = TolerantDecoding::member(json, QStringLiteral("aspectRatio"), AspectRatio { 0, 0 },
        [](const JsonReader& value) { return std::optional(AspectRatio::fromJson(value)); });
    // The fallback of 0:0 fails this test on purpose, so a missing ratio ends as none. A
    // default-constructed AspectRatio is 1:1 and would force a square canvas.
    if (ratio.isValid())
        result.aspectRatio = ratio;
    return result;
}
