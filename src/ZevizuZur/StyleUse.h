/*
 * Packs style flags into one integer that can be combined, compared and tested for membership.
 */
#pragma once

#include <QtGlobal>

/// Which style controls a tool or a kind of annotation uses, as a set of flags.
class StyleUse {
public:
    constexpr explicit StyleUse(qint64 rawValue = 0)
        : rawValue(rawValue)
    {
    }

    // Only declared here, as the class is still incomplete; the constexpr definitions follow it.
    static const StyleUse color;
    static const StyleUse lineWidth;
    static const StyleUse textSize;
    static const StyleUse textStyle;

    qint64 rawValue;

    // Needs every bit of `member`: 5 contains 4 but not 6, and an empty set is contained in any
    // other.
    constexpr bool contains(StyleUse member) const { return (rawValue & member.rawValue) == member.rawValue; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr StyleUse operator|(StyleUse other) const { return StyleUse(rawValue | other.rawValue); }
    friend constexpr bool operator==(StyleUse, StyleUse) = default;
};

// Each flag has a bit of its own.
inline constexpr StyleUse StyleUse::color { 1 };
inline constexpr StyleUse StyleUse::lineWidth { 2 };
inline constexpr StyleUse StyleUse::textSize { 4 };
inline constexpr StyleUse StyleUse::textStyle { 8 };
