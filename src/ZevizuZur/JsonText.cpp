/*
 * Turns bytes into a JSON value and a JSON object into bytes, throwing where either cannot be done
 * faithfully. `write` walks the whole object before serialising, because Qt would otherwise write
 * a NaN or an infinity as null and the number would be lost silently.
 */
#include "ZevizuZur/JsonText.h"

#include "ZevizuZur/CodingError.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <optional>

namespace JsonText {

namespace {

// Searches depth first and stops at the first hit, returning its path: a NaN in the second element
// of the array under `a` gives `a[1]`. None means that every number is finite.
std::optional<QString> firstNonFinite(const QJsonValue& value, const QString& path)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble()) ? std::nullopt : std::optional<QString>(path);
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (auto found = firstNonFinite(array.at(i), QStringLiteral("%1[%2]").arg(path).arg(i)))
                return found;
        }
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString key = path.isEmpty() ? it.key() : path + QLatin1Char('.') + it.key();
            if (auto found = firstNonFinite(it.value(), key))
                return found;
        }
    }
    return std::nullopt;
}

} // namespace

QJsonValue parse(const QByteArray& bytes)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, QString(),
            QStringLiteral("the data is not valid JSON (%1 at offset %2)").arg(error.errorString()).arg(error.offset));
    }
    // A parsed document holds either an array or an object at the top, so what is no array is
    // taken as an object.
    if (document.isArray())
        return document.array();
    return document.object();
}

QByteArray write(const QJsonObject& object, QJsonDocument::JsonFormat format)
{
    // Our values nest a few levels deep at most, so the walk's recursion is shallow.
    if (auto path = firstNonFinite(object, QString()))
        throw EncodingError(*path, QStringLiteral("JSON has no form for a NaN or an infinite number"));
    return QJsonDocument(object).toJson(format);
}

} // namespace JsonText
