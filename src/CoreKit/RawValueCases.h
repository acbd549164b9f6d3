#pragma once

#include <QList>

#include <optional>

/// The case of an enumeration whose raw value is `raw`, searched in `cases` (its allCases()); none when no case
/// has it. Matching is exact: text raw values are case-sensitive.
template <typename Case, typename Raw> std::optional<Case> caseWithRawValue(const QList<Case>& cases, const Raw& raw)
{
    for (const Case& candidate : cases) {
        if (candidate.rawValue() == raw)
            return candidate;
    }
    return std::nullopt;
}
