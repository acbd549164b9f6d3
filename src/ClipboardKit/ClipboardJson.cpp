#include "ClipboardKit/ClipboardJson.h"

#include <QStringList>

ClipboardDecodingError::ClipboardDecodingError(QString codingPath, QString problem)
    : m_codingPath(std::move(codingPath))
    , m_description(m_codingPath.isEmpty() ? problem : m_codingPath + QStringLiteral(": ") + problem)
    , m_what(m_description.toStdString())
{
}

namespace ClipboardJson {

namespace {

const char* kindOf(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return "null";
    case QJsonValue::Bool:
        return "a boolean";
    case QJsonValue::Double:
        return "a number";
    case QJsonValue::String:
        return "a string";
    case QJsonValue::Array:
        return "an array";
    case QJsonValue::Object:
        return "an object";
    case QJsonValue::Undefined:
        break;
    }
    return "nothing";
}

[[noreturn]] void mismatch(const QJsonValue& value, const char* expected, const Path& path)
{
    fail(path, QStringLiteral("expected %1 but found %2").arg(QLatin1String(expected), QLatin1String(kindOf(value))));
}

} // namespace

QString Path::text() const
{
    QStringList parts;
    for (const Path* p = this; p && (p->key || p->index >= 0); p = p->parent) {
        if (p->key)
            parts.prepend(QString::fromLatin1(p->key));
        else
            parts.prepend(QStringLiteral("[%1]").arg(p->index));
    }
    QString text;
    for (const QString& part : parts) {
        if (!text.isEmpty() && !part.startsWith(QLatin1Char('[')))
            text += QLatin1Char('.');
        text += part;
    }
    return text;
}

void fail(const Path& path, const QString& problem)
{
    throw ClipboardDecodingError(path.text(), problem);
}

QJsonObject object(const QJsonValue& value, const Path& path)
{
    if (!value.isObject())
        mismatch(value, "an object", path);
    return value.toObject();
}

QJsonArray array(const QJsonValue& value, const Path& path)
{
    if (!value.isArray())
        mismatch(value, "an array", path);
    return value.toArray();
}

QJsonValue required(const QJsonObject& object, const char* name, const Path& path)
{
    QJsonValue value = object.value(QLatin1StringView(name));
    if (value.isUndefined() || value.isNull())
        fail(path.member(name), QStringLiteral("the required member is missing"));
    return value;
}

std::optional<QJsonValue> optional(const QJsonObject& object, const char* name)
{
    QJsonValue value = object.value(QLatin1StringView(name));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

QString string(const QJsonValue& value, const Path& path)
{
    if (!value.isString())
        mismatch(value, "a string", path);
    return value.toString();
}

std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Qt keeps integer text as a 64-bit integer and gives it back exactly. toInteger answers its default for
    // anything that is no whole number, so a value that answers each of two defaults is none.
    const qint64 whole = value.toInteger(0);
    if (whole == 0 && value.toInteger(1) != 0)
        return std::nullopt;
    return whole;
}

qint64 integer(const QJsonValue& value, const Path& path)
{
    if (!value.isDouble())
        mismatch(value, "an integer", path);
    const auto whole = wholeNumber(value);
    if (!whole)
        fail(path, QStringLiteral("the number is not a 64-bit integer"));
    return *whole;
}

bool boolean(const QJsonValue& value, const Path& path)
{
    if (!value.isBool())
        mismatch(value, "a boolean", path);
    return value.toBool();
}

ClipboardDate date(const QJsonValue& value, const Path& path)
{
    if (!value.isDouble())
        mismatch(value, "a number of seconds", path);
    return ClipboardDate { value.toDouble() };
}

QByteArray bytes(const QJsonValue& value, const Path& path)
{
    const QString text = string(value, path);
    // Characters outside Latin-1 become '?', which is no Base64 either.
    auto decoded = text.size() % 4 == 0
        ? QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors)
        : QByteArray::FromBase64Result { {}, QByteArray::Base64DecodingStatus::IllegalInputLength };
    if (!decoded)
        fail(path, QStringLiteral("the text is not Base64"));
    return std::move(*decoded);
}

QUuid uuid(const QJsonValue& value, const Path& path)
{
    const QString text = string(value, path);
    const QUuid id = text.size() == 36 ? QUuid::fromString(text) : QUuid();
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        fail(path, QStringLiteral("the text is not a UUID"));
    return id;
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QJsonValue dateValue(ClipboardDate date)
{
    return QJsonValue(date.secondsSinceReferenceDate);
}

QJsonValue bytesValue(const QByteArray& data)
{
    return QJsonValue(QString::fromLatin1(data.toBase64()));
}

} // namespace ClipboardJson
