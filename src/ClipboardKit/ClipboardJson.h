#pragma once

#include "ClipboardKit/ClipboardDate.h"
#include "ClipboardKit/ClipboardEntry.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QUuid>

/// The archive's JSON value forms, shared by the entries, the journal's changes and the index.
namespace ClipboardJson {

/// Where a value sits in the document, kept on the stack while reading and spelled out only when reading fails.
struct Path {
    const Path* parent = nullptr;
    /// A member name, or null for an array element.
    const char* key = nullptr;
    qsizetype index = -1;

    Path member(const char* name) const { return Path { this, name, -1 }; }
    Path element(qsizetype i) const { return Path { this, nullptr, i }; }
    QString text() const;
};

/// Throws ClipboardDecodingError at `path`.
[[noreturn]] void fail(const Path& path, const QString& problem);

/// The object at `path`; anything else fails.
QJsonObject object(const QJsonValue& value, const Path& path);
QJsonArray array(const QJsonValue& value, const Path& path);

/// The required member `name`: missing or null fails.
QJsonValue required(const QJsonObject& object, const char* name, const Path& path);
/// The optional member `name`: none when missing or null.
std::optional<QJsonValue> optional(const QJsonObject& object, const char* name);

QString string(const QJsonValue& value, const Path& path);
/// A JSON number without fraction within the 64-bit range; none for anything else ("7", 7.5, null).
std::optional<qint64> wholeNumber(const QJsonValue& value);
/// A JSON number without fraction within the 64-bit range.
qint64 integer(const QJsonValue& value, const Path& path);
bool boolean(const QJsonValue& value, const Path& path);
ClipboardDate date(const QJsonValue& value, const Path& path);
/// Base64 text, standard alphabet with padding.
QByteArray bytes(const QJsonValue& value, const Path& path);
/// The 8-4-4-4-12 hexadecimal text of a UUID.
QUuid uuid(const QJsonValue& value, const Path& path);

/// The upper-case 8-4-4-4-12 text that names a UUID in the archive (and a blob's file).
QString uuidText(const QUuid& id);
QJsonValue dateValue(ClipboardDate date);
QJsonValue bytesValue(const QByteArray& data);

} // namespace ClipboardJson
