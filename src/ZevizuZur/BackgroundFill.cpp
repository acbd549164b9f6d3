/*
 * Translates a fill to and from JSON, choosing the branch by which variant member is held when
 * writing and by the "type" string when reading.
 */
#include "ZevizuZur/BackgroundFill.h"

#include "ZevizuZur/DocumentError.h"
#include "ZevizuZur/JsonReader.h"

QJsonObject BackgroundFill::toJson() const
{
    if (const AnnotationColor* color = solidColor())
        return { { QStringLiteral("type"), QStringLiteral("solid") }, { QStringLiteral("color"), color->toJson() } };
    // The gradient's members sit in the fill object itself, beside "type".
    QJsonObject object = gradient()->toJson();
    object[QStringLiteral("type")] = QStringLiteral("gradient");
    return object;
}

BackgroundFill BackgroundFill::fromJson(const JsonReader& json)
{
    const QString type = json[QStringLiteral("type")].string();
    if (type == QLatin1String("solid"))
        return solid(AnnotationColor::fromJson(json[QStringLiteral("color")]));
    // The gradient gets the whole fill object because its "stops" and "angle" lie beside "type",
    // not nested.
    if (type == QLatin1String("gradient"))
        return gradient(BackgroundGradient::fromJson(json));
    throw DocumentError::unknownFill(type);
}
