#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

/// One JSON value being read as a typed value, together with the key path that leads to it, so that every
/// failure throws a `DecodingError` that says where it happened. Reading is strict: a JSON type other than the
/// one asked for is a type mismatch, null where a value is needed is a missing value.
class JsonReader {
public:
    JsonReader(QJsonValue value, QString codingPath);

    const QJsonValue& value() const { return m_value; }
    const QString& codingPath() const { return m_path; }
    bool isNull() const { return m_value.isNull(); }

    /// The member `key` of this object; throws when this is no object or the key is missing.
    JsonReader operator[](const QString& key) const;
    /// The member `key`, which must be present; none when it holds null.
    std::optional<JsonReader> nullable(const QString& key) const;

    double number() const;
    /// A whole number within the 64-bit range; 2.0 reads as 2, 2.5 fails.
    qint64 integer() const;
    QString string() const;
    /// A UUID in its 36-character form, in either case (no braces, no other spelling).
    QUuid uuid() const;
    QList<JsonReader> elements() const;

    /// Throws a dataCorrupted error at this value's path.
    [[noreturn]] void fail(const QString& description) const;

private:
    [[noreturn]] void mismatch(const char* expected) const;

    QJsonValue m_value;
    QString m_path;
};
