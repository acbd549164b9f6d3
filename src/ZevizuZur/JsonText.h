#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonValue>

/// JSON text in and out, with the checks Qt leaves to its callers.
namespace JsonText {

/// The value of UTF-8 JSON text: an object or an array at the top level. Throws `DecodingError`
/// (dataCorrupted) for anything that is not JSON: malformed text, invalid UTF-8, a number beyond a double
/// (1e400) and nesting deeper than the reader allows.
QJsonValue parse(const QByteArray& bytes);

/// The text of an object. Throws `EncodingError` naming the path of the first NaN or infinity, where Qt
/// would silently write null.
QByteArray write(const QJsonObject& object, QJsonDocument::JsonFormat format);

} // namespace JsonText
