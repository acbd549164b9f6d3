#pragma once

#include "ZevizuZur/CodingError.h"
#include "ZevizuZur/JsonReader.h"

#include <QString>

#include <optional>

/// Reading of remembered settings, where every member that cannot be read keeps its built-in value and the
/// error of one member never touches another.
namespace TolerantDecoding {

/// The member `key` of the object `json` read with `read`, or `fallback` when the key is missing, holds null,
/// cannot be read (a `DecodingError`) or `read` gives none.
template <typename T, typename Read> T member(const JsonReader& json, const QString& key, const T& fallback, Read read)
{
    try {
        const auto value = json.nullable(key);
        if (!value)
            return fallback;
        if (std::optional<T> result = read(*value))
            return *result;
    } catch (const DecodingError&) {
    }
    return fallback;
}

} // namespace TolerantDecoding
