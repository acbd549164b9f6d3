#pragma once

#include "ClipboardKit/ClipboardDate.h"
#include "ClipboardKit/ClipboardEntry.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QUuid>

#include <array>

/// The archive's JSON value forms, shared by the entries, the journal's changes and the index.
///
/// Documents are parsed by QJsonDocument and read through the CBOR form Qt keeps them in (QCborMap::fromJsonObject
/// and its like share the parsed data): walking a map's members once costs far less than looking each member up
/// by name, which matters for an index of ten thousand entries. Integer text stays an integer there, so integers
/// are told from reals.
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

/// What kind of JSON value `type` is, for messages: "a string", "null"…
const char* kindName(QCborValue::Type type);
[[noreturn]] void mismatch(QCborValue::Type found, const char* expected, const Path& path);
QByteArray base64(const QString& text, const Path& path);
QUuid uuidFromText(const QString& text, const Path& path);
qint64 integerFromReal(double number, const Path& path);

// The readers take a value or a reference into its map (V is QCborValue or QCborValueConstRef): reading a member
// through the reference copies nothing.

template <typename V> QCborArray array(const V& value, const Path& path)
{
    if (!value.isArray())
        mismatch(value.type(), "an array", path);
    return value.toArray();
}

template <typename V> QCborMap map(const V& value, const Path& path)
{
    if (!value.isMap())
        mismatch(value.type(), "an object", path);
    return value.toMap();
}

template <typename V> QString string(const V& value, const Path& path)
{
    if (!value.isString())
        mismatch(value.type(), "a string", path);
    return value.toString();
}

/// A JSON number without fraction within the 64-bit range.
template <typename V> qint64 integer(const V& value, const Path& path)
{
    if (value.isInteger())
        return value.toInteger();
    if (!value.isDouble())
        mismatch(value.type(), "an integer", path);
    // Integer text beyond 64 bits, or a number written with a fraction or an exponent.
    return integerFromReal(value.toDouble(), path);
}

template <typename V> bool boolean(const V& value, const Path& path)
{
    if (!value.isBool())
        mismatch(value.type(), "a boolean", path);
    return value.toBool();
}

template <typename V> ClipboardDate date(const V& value, const Path& path)
{
    if (value.isInteger())
        return ClipboardDate { double(value.toInteger()) };
    if (!value.isDouble())
        mismatch(value.type(), "a number of seconds", path);
    return ClipboardDate { value.toDouble() };
}

/// Base64 text, standard alphabet with padding.
template <typename V> QByteArray bytes(const V& value, const Path& path)
{
    return base64(string(value, path), path);
}

/// The 8-4-4-4-12 hexadecimal text of a UUID.
template <typename V> QUuid uuid(const V& value, const Path& path)
{
    return uuidFromText(string(value, path), path);
}

template <size_t N> struct Fields;

/// The members of one object, read in one walk: `values[i]` refers to the member `fields.names[i]` in `map`.
template <size_t N> struct Members {
    const Fields<N>& fields;
    const Path& path;
    QCborMap map;
    std::array<std::optional<QCborValueConstRef>, N> values {};

    /// The member `i`, which must be present and not null.
    const QCborValueConstRef& required(size_t i) const
    {
        if (!optional(i))
            fail(at(i), QStringLiteral("the required member is missing"));
        return *values[i];
    }
    /// The member `i`; none when missing or null.
    const QCborValueConstRef* optional(size_t i) const
    {
        return values[i] && !values[i]->isNull() ? &*values[i] : nullptr;
    }
    /// Whether the member is there at all, null included.
    bool contains(size_t i) const { return values[i].has_value(); }
    Path at(size_t i) const { return path.member(fields.names[i]); }
};

/// The member names of one kind of object, with their keys made once to compare the keys of a document with.
template <size_t N> struct Fields {
    std::array<const char*, N> names;
    std::array<QCborValue, N> keys;

    explicit Fields(const std::array<const char*, N>& names)
        : names(names)
    {
        for (size_t i = 0; i < N; ++i)
            keys[i] = QCborValue(QLatin1StringView(names[i]));
    }

    /// The members of the object at `path`; other members are ignored, anything but an object fails. The search
    /// for each key starts after the last one found, so members in the order of `names` are found at the first try.
    template <typename V> Members<N> read(const V& value, const Path& path) const
    {
        Members<N> result { *this, path, ClipboardJson::map(value, path) };
        size_t next = 0;
        for (auto it = result.map.constBegin(); it != result.map.constEnd(); ++it) {
            // The pair refers into the map: neither the key nor the value is copied.
            const auto member = *it;
            for (size_t tried = 0; tried < N; ++tried) {
                const size_t i = (next + tried) % N;
                if (member.first == keys[i]) {
                    result.values[i].emplace(member.second);
                    next = i + 1;
                    break;
                }
            }
        }
        return result;
    }
};

/// The upper-case 8-4-4-4-12 text that names a UUID in the archive (and a blob's file).
QString uuidText(const QUuid& id);
QJsonValue dateValue(ClipboardDate date);
QJsonValue bytesValue(const QByteArray& data);

} // namespace ClipboardJson
