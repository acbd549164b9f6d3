/*
 * Writes a ratio as the integers "width" and "height" and reads them back unreduced; isValid() is
 * a separate step.
 */
#include "ZevizuZur/AspectRatio.h"

#include "ZevizuZur/JsonReader.h"

QJsonObject AspectRatio::toJson() const
{
    return { { QStringLiteral("width"), width }, { QStringLiteral("height"), height } };
}

AspectRatio AspectRatio::fromJson(const JsonReader& json)
{
    const qint64 w = json[QStringLiteral("width")].integer();
    const qint64 h = json[QStringLiteral("height")].integer();
    return { w, h };
}
