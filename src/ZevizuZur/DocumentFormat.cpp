// The JSON form of a document ("document.json").
#include "ZevizuZur/AnnotationDocument.h"

#include "ZevizuZur/CodableGeometry.h"
#include "ZevizuZur/DocumentError.h"
#include "ZevizuZur/JsonReader.h"
#include "ZevizuZur/JsonText.h"

#include <QJsonArray>
#include <QJsonObject>

QByteArray AnnotationDocument::encodedJSON() const
{
    QJsonArray list;
    for (const Annotation& annotation : annotations)
        list.append(annotation.toJson());
    const QJsonObject object {
        { QStringLiteral("version"), currentVersion },
        { QStringLiteral("imageSize"), CodableSize::encode(imageSize) },
        { QStringLiteral("scale"), scale },
        { QStringLiteral("crop"), crop ? QJsonValue(CodableRect::encode(*crop)) : QJsonValue() },
        { QStringLiteral("annotations"), list },
        { QStringLiteral("background"), background ? QJsonValue(background->toJson()) : QJsonValue() },
    };
    return JsonText::write(object, QJsonDocument::Indented);
}

AnnotationDocument AnnotationDocument::decodeJSON(const QByteArray& bytes)
{
    const JsonReader json(JsonText::parse(bytes), QString());
    // The version decides how the rest reads, so a newer document is refused before anything else is looked at.
    const qint64 version = json[QStringLiteral("version")].integer();
    if (version > currentVersion)
        throw DocumentError::newerVersion(version);

    AnnotationDocument document;
    document.imageSize = CodableSize::decode(json[QStringLiteral("imageSize")]);
    document.scale = json[QStringLiteral("scale")].number();
    if (const auto crop = json.nullable(QStringLiteral("crop")))
        document.crop = CodableRect::decode(*crop);
    for (const JsonReader& annotation : json[QStringLiteral("annotations")].elements())
        document.annotations.append(Annotation::fromJson(annotation));
    // Version 1 had no backgrounds: whatever its "background" holds is not looked at.
    if (version == currentVersion) {
        if (const auto background = json.nullable(QStringLiteral("background")))
            document.background = Background::fromJson(*background);
    }
    return document;
}
