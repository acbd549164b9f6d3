/*
 * Reads a parsed JSON tree strictly, one value at a time. Stepping into a member or an element
 * makes a new reader with a longer path, so a failure can name its place, such as `a.b[2]`. The
 * typed getters check the kind first: a wrong kind ends in `mismatch`, a right kind with unusable
 * content in `fail`. Both throw in every case, so the code after such a call relies on the check
 * having passed.
 */
#include "ZevizuZur/JsonReader.h"

#include "CoreKit/Numbers.h"
#include "ZevizuZur/CodingError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariant>

JsonReader::JsonReader(QJsonValue value, QString codingPath)
    : m_value(std::move(value))
    , m_path(std::move(codingPath))
{
}

void JsonReader::fail(const QString& description) const
{
    throw DecodingError(DecodingError::Kind::dataCorrupted, m_path, description);
}

void JsonReader::mismatch(const char* expected) const
{
    if (m_value.isNull())
        throw DecodingError(DecodingError::Kind::valueNotFound, m_path,
            QStringLiteral("expected %1 but found null").arg(QLatin1String(expected)));
    throw DecodingError(DecodingError::Kind::typeMismatch, m_path,
        QStringLiteral("expected %1 but found another kind of value").arg(QLatin1String(expected)));
}

JsonReader JsonReader::operator[](const QString& key) const
{
    if (!m_value.isObject())
        mismatch("an object");
    const QJsonObject object = m_value.toObject();
    const auto it = object.constFind(key);
    // Built before the lookup is judged, so the error for a missing key names the key itself:
    // asking the reader at `a` for `b` reports `a.b`.
    const QString path = m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key;
    if (it == object.constEnd())
        throw DecodingError(DecodingError::Kind::keyNotFound, path, QStringLiteral("no value for the key"));
    return JsonReader(it.value(), path);
}

std::optional<JsonReader> JsonReader::nullable(const QString& key) const
{
    // A missing key still throws here; only a present null becomes none.
    JsonReader member = (*this)[key];
    if (member.isNull())
        return std::nullopt;
    return member;
}

double JsonReader::number() const
{
    if (!m_value.isDouble())
        mismatch("a number");
    return m_value.toDouble();
}

qint64 JsonReader::integer() const
{
    if (!m_value.isDouble())
        mismatch("an integer");
    // Qt keeps integers that fit in 64 bits as integers; going through a double would round those above 2^53.
    const QVariant variant = m_value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    // A number held as a double counts only when it converts exactly, so both 2.5 and 1e300 end in
    // the failure below.
    if (const auto whole = Numbers::exactInteger<qint64>(m_value.toDouble()))
        return *whole;
    fail(QStringLiteral("the number does not fit in a 64-bit integer"));
}

QString JsonReader::string() const
{
    if (!m_value.isString())
        mismatch("a string");
    return m_value.toString();
}

QUuid JsonReader::uuid() const
{
    const QString text = string();
    // The form is checked by hand because `QUuid::fromString` also accepts braces and answers
    // malformed text with a null UUID instead of an error.
    bool wellFormed = text.size() == 36;
    for (qsizetype i = 0; wellFormed && i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The hyphens part groups of 8, 4, 4, 4 and 12 digits, which puts them at 8, 13, 18 and
        // 23.
        if (i == 8 || i == 13 || i == 18 || i == 23)
            wellFormed = c == QLatin1Char('-');
        else
            wellFormed = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    }
    if (!wellFormed)
        fail(QStringLiteral("the string is not a UUID"));
    return QUuid::fromString(text);
}

QList<JsonReader> JsonReader::elements() const
{
    if (!m_value.isArray())
        mismatch("an array");
    const QJsonArray array = m_value.toArray();
    QList<JsonReader> result;
    result.reserve(array.size());
    // The elements' own kinds are not checked here; each is judged when its reader is asked for a
    // type.
    for (qsizetype i = 0; i < array.size(); ++i)
        result.append(JsonReader(array.at(i), QStringLiteral("%1[%2]").arg(m_path).arg(i)));
    return result;
}
