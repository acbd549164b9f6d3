#pragma once

#include "CoreKit/Numbers.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

/// Records stored as one JSON object whose keys are their member names, described once as a table of fields.
/// Writing puts every field's value under its key; reading starts from the record's defaults and keeps the default
/// of every field whose key is absent or whose value its codec cannot read, so values written by older or newer
/// versions load as far as they can. Header-only, any thread.
///
/// A codec is a value with `QJsonValue write(const T&) const` (an undefined value leaves the key out) and
/// `std::optional<T> read(const QJsonValue&) const` (given an undefined value for an absent key).
namespace JsonFields {

/// One member of `Record`: the key it is stored under, where it sits, and its codec.
template <typename Record, typename Member, typename Codec> struct Field {
    const char* key;
    Member Record::*member;
    Codec codec;
};

template <typename Record, typename Member, typename Codec>
constexpr Field<Record, Member, Codec> field(const char* key, Member Record::*member, Codec codec)
{
    return { key, member, std::move(codec) };
}

template <typename... Fields, typename Visit> void forEach(const std::tuple<Fields...>& fields, Visit visit)
{
    std::apply([&](const auto&... one) { (visit(one), ...); }, fields);
}

template <typename Record, typename... Fields>
QJsonObject write(const Record& record, const std::tuple<Fields...>& fields)
{
    QJsonObject object;
    forEach(fields, [&](const auto& one) {
        QJsonValue value = one.codec.write(record.*(one.member));
        if (!value.isUndefined())
            object.insert(QLatin1StringView(one.key), std::move(value));
    });
    return object;
}

template <typename Record, typename... Fields>
Record read(const QJsonObject& object, const std::tuple<Fields...>& fields)
{
    Record record;
    forEach(fields, [&](const auto& one) {
        if (auto value = one.codec.read(object.value(QLatin1StringView(one.key))))
            record.*(one.member) = std::move(*value);
    });
    return record;
}

/// The stored form: UTF-8 JSON of one object, compact.
template <typename Record, typename... Fields>
QByteArray encoded(const Record& record, const std::tuple<Fields...>& fields)
{
    return QJsonDocument(write(record, fields)).toJson(QJsonDocument::Compact);
}

/// None when the bytes are not JSON or the top-level value is not an object.
template <typename Record, typename... Fields>
std::optional<Record> decoded(const QByteArray& bytes, const std::tuple<Fields...>& fields)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    return read<Record>(document.object(), fields);
}

/// A JSON number without fraction within the 64-bit range; none for anything else ("7", 7.5, null).
inline std::optional<qint64> wholeNumber(const QJsonValue& value)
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

struct Boolean {
    QJsonValue write(bool value) const { return value; }
    std::optional<bool> read(const QJsonValue& value) const
    {
        return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
    }
};

/// An enumeration stored as its raw value, a number or a text; a value that names no case is unreadable.
template <typename Case> struct RawCase {
    QJsonValue write(const Case& value) const { return value.rawValue(); }
    std::optional<Case> read(const QJsonValue& value) const
    {
        if constexpr (std::is_same_v<decltype(std::declval<Case>().rawValue()), QString>) {
            if (value.isString())
                return Case::fromRawValue(value.toString());
        } else if (const auto raw = wholeNumber(value)) {
            return Case::fromRawValue(*raw);
        }
        return std::nullopt;
    }
};

/// A whole number brought into `range`.
struct ClampedInteger {
    Numbers::ClosedRange<qint64> range;

    QJsonValue write(qint64 value) const { return value; }
    std::optional<qint64> read(const QJsonValue& value) const
    {
        if (const auto whole = wholeNumber(value))
            return range.clamped(*whole);
        return std::nullopt;
    }
};

/// A list of texts, read whole or not at all.
struct StringList {
    QJsonValue write(const QStringList& value) const { return QJsonArray::fromStringList(value); }
    std::optional<QStringList> read(const QJsonValue& value) const
    {
        if (!value.isArray())
            return std::nullopt;
        QStringList list;
        for (const QJsonValue& element : value.toArray()) {
            if (!element.isString())
                return std::nullopt;
            list.append(element.toString());
        }
        return list;
    }
};

/// An optional member: left out when none; a value the inner codec cannot read leaves the default, none.
template <typename Inner> struct Optional {
    Inner inner;

    template <typename T> QJsonValue write(const std::optional<T>& value) const
    {
        return value ? inner.write(*value) : QJsonValue(QJsonValue::Undefined);
    }
    auto read(const QJsonValue& value) const
    {
        using Value = typename decltype(inner.read(value))::value_type;
        std::optional<std::optional<Value>> result;
        if (auto read = inner.read(value))
            result.emplace(std::move(*read));
        return result;
    }
};

template <typename Inner> Optional<Inner> optional(Inner inner)
{
    return { std::move(inner) };
}

/// A codec made of two functions, for a member whose form is the record's own.
template <typename Write, typename Read> struct Custom {
    Write writeValue;
    Read readValue;

    template <typename T> QJsonValue write(const T& value) const { return writeValue(value); }
    auto read(const QJsonValue& value) const { return readValue(value); }
};

template <typename Write, typename Read> Custom<Write, Read> custom(Write write, Read read)
{
    return { std::move(write), std::move(read) };
}

} // namespace JsonFields
