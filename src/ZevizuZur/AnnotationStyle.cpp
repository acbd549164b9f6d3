/*
 * Writes a style as a JSON object under "color" and "lineWidth" and reads it back from the same
 * keys, colour first.
 */
#include "ZevizuZur/AnnotationStyle.h"

#include "ZevizuZur/JsonReader.h"

QJsonObject AnnotationStyle::toJson() const
{
    return { { QStringLiteral("color"), color.toJson() }, { QStringLiteral("lineWidth"), lineWidth } };
}

AnnotationStyle AnnotationStyle::fromJson(const JsonReader& json)
{
    const AnnotationColor color = AnnotationColor::fromJson(json[QStringLiteral("color")]);
    const double lineWidth = json[QStringLiteral("lineWidth")].number();
    return { color, lineWidth };
}
