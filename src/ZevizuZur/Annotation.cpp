/*
 * Converts an annotation to and from one flat JSON object. The shape's own keys sit beside "id",
 * "style" and "type", and reading must settle "type" first, because it decides which shape keys
 * are looked for.
 */
#include "ZevizuZur/Annotation.h"

#include "ZevizuZur/DocumentError.h"
#include "ZevizuZur/JsonReader.h"

QJsonObject Annotation::toJson() const
{
    QJsonObject object;
    object[QStringLiteral("id")] = id.toString(QUuid::WithoutBraces).toUpper();
    object[QStringLiteral("style")] = style.toJson();
    object[QStringLiteral("type")] = AnnotationShape::kindName(shape.kind());
    shape.writeJson(object);
    return object;
}

Annotation Annotation::fromJson(const JsonReader& json)
{
    Annotation annotation;
    annotation.id = json[QStringLiteral("id")].uuid();
    annotation.style = AnnotationStyle::fromJson(json[QStringLiteral("style")]);
    const QString type = json[QStringLiteral("type")].string();
    // The name is kept in `type` so that the exception can report exactly what was read.
    const auto kind = AnnotationShape::kindFromName(type);
    if (!kind)
        throw DocumentError::unknownAnnotation(type);
    annotation.shape = AnnotationShape::fromJson(*kind, json);
    return annotation;
}
