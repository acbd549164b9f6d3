/*
 * Validates a background and converts it to and from JSON, leaving fill, shadow and ratio to their
 * own types. Reading does not call isValid(), so a caller that needs a valid background has to
 * ask.
 */
#include "ZevizuZur/Background.h"

#include "ZevizuZur/JsonReader.h"

#include <cmath>

bool Background::isValid() const
{
    if (const BackgroundGradient* gradient = fill.gradient(); gradient && !gradient->isValid())
        return false;
    // Infinity would pass the comparison with 0, hence the separate finite tests.
    return std::isfinite(padding) && padding >= 0 && std::isfinite(cornerRadius) && cornerRadius >= 0
        && shadow.isValid() && (!aspectRatio || aspectRatio->isValid());
}

QJsonObject Background::toJson() const
{
    // A background without a ratio still writes the key, with null as its value, which reads back
    // as none.
    return { { QStringLiteral("fill"), fill.toJson() }, { QStringLiteral("padding"), padding },
        { QStringLiteral("cornerRadius"), cornerRadius }, { QStringLiteral("shadow"), shadow.toJson() },
        { QStringLiteral("aspectRatio"), aspectRatio ? QJsonValue(aspectRatio->toJson()) : QJsonValue() } };
}

Background Background::fromJson(const JsonReader& json)
{
    Background background;
    background.fill = BackgroundFill::fromJson(json[QStringLiteral("fill")]);
    background.padding = json[QStringLiteral("padding")].number();
    background.cornerRadius = json[QStringLiteral("cornerRadius")].number();
    background.shadow = BackgroundShadow::fromJson(json[QStringLiteral("shadow")]);
    if (const auto ratio = json.nullable(QStringLiteral("aspectRatio")))
        background.aspectRatio = AspectRatio::fromJson(*ratio);
    return background;
}
