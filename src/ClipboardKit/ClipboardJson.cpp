/*
 * Holds the checks and error texts behind the reader templates, and the writers of the matching
 * value forms. A reader passes its Path along; a check that fails hands it to fail, which spells
 * it out and throws, so a check that returns has a valid value.
 */
#include "ClipboardKit/ClipboardJson.h"

#include <QStringList>

#include <cmath>

// The description reads m_codingPath and m_what reads the description, so the class must declare
// them in this order.
ClipboardDecodingError::ClipboardDecodingError(QString codingPath, QString problem)
    : m_codingPath(std::move(codingPath))
    , m_description(m_codingPath.isEmpty() ? problem : m_codingPath + QStringLiteral(": ") + problem)
    , m_what(m_description.toStdString())
{
}

namespace ClipboardJson {

QString Path::text() const
{
    QStringList parts;
    // Walks from the value up to the root, which has neither key nor index and adds nothing.
    // Member "items", element 2, member "id" gives "items[2].id". The parents are plain pointers
    // and must still be alive.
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

const char* kindName(QCborValue::Type type)
{
    switch (type) {
    case QCborValue::Null:
        return "null";
    case QCborValue::True:
    case QCborValue::False:
        return "a boolean";
    case QCborValue::Integer:
    case QCborValue::Double:
        return "a number";
    case QCborValue::String:
        return "a string";
    case QCborValue::Array:
        return "an array";
    case QCborValue::Map:
        return "an object";
    default:
        return "nothing";
    }
}

void mismatch(QCborValue::Type found, const char* expected, const Path& path)
{
    fail(path, QStringLiteral("expected %1 but found %2").arg(QLatin1String(expected), QLatin1String(kindName(found))));
}

qint64 integerFromReal(double number, const Path& path)
{
    // 2^63 is exact as a double, while the largest qint64 is not and would round up to it. Hence
    // -2^63 passes and 2^63 fails; converting a number outside that range would be undefined.
    static const double above = std::ldexp(1.0, 63);
    if (!std::isfinite(number) || number != std::trunc(number) || number < -above || number >= above)
        fail(path, QStringLiteral("the number is not a 64-bit integer"));
    return qint64(number);
}

// Qt also decodes text without its padding, so the length is checked first: "QQ==" gives one byte,
// "QQ" fails. Empty text gives empty bytes.
QByteArray base64(const QString& text, const Path& path)
{
    // Characters outside Latin-1 become '?', which is no Base64 either.
    auto decoded = text.size() % 4 == 0
        ? QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors)
        : QByteArray::FromBase64Result { {}, QByteArray::Base64DecodingStatus::IllegalInputLength };
    if (!decoded)
        fail(path, QStringLiteral("the text is not Base64"));
    return std::move(*decoded);
}

QUuid uuidFromText(const QString& text, const Path& path)
{
    // The length keeps out the form with braces, which Qt would read too. A null id also stands
    // for failure in Qt, so only the text tells a real all-zero UUID from a bad one.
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
