/*
 * Turns a panel level into a drop shadow and back, checks a shadow's numbers, and moves them to
 * and from JSON. Only the opacity carries the level; blur and offset depend on the document's
 * scale alone.
 */
#include "ZevizuZur/BackgroundShadow.h"

#include "ZevizuZur/CodableGeometry.h"
#include "ZevizuZur/JsonReader.h"
#include "ZevizuZur/SizeFactor.h"

#include <algorithm>
#include <cmath>

// The finite tests on blur and offset are needed because infinity would pass a plain comparison
// with 0.
bool BackgroundShadow::isValid() const
{
    return std::isfinite(blur) && blur >= 0 && std::isfinite(offset.x()) && std::isfinite(offset.y())
        && std::isfinite(opacity) && opacity >= 0 && opacity <= 1;
}

// Level 40 gives opacity 40 × 0.6 / 100 = 0.24, and level 150 is first cut to 100, giving 0.6.
BackgroundShadow BackgroundShadow::fromLevel(qint64 level, double scale)
{
    const double s = sizeFactor(scale);
    const double clamped = double(levelRange.clamped(level));
    return { standardBlur * s, QPointF(0, standardOffset * s), (clamped * maximumOpacity) / 100 };
}

qint64 BackgroundShadow::level() const
{
    // Rounding absorbs the floating-point error of the division, so 0.24 comes back as 40.
    // Opacities from 0.6 up to 1 are valid but all read as level 100.
    const double rounded = Numbers::roundHalfAway(opacity / maximumOpacity * 100);
    const double clamped = std::clamp(rounded, double(levelRange.lowerBound), double(levelRange.upperBound));
    // A valid shadow's opacity is finite; anything else has no level above nothing.
    return Numbers::exactInteger<qint64>(clamped).value_or(levelRange.lowerBound);
}

QJsonObject BackgroundShadow::toJson() const
{
    return { { QStringLiteral("blur"), blur }, { QStringLiteral("offset"), CodablePoint::encode(offset) },
        { QStringLiteral("opacity"), opacity } };
}

BackgroundShadow BackgroundShadow::fromJson(const JsonReader& json)
{
    BackgroundShadow shadow;
    shadow.blur = json[QStringLiteral("blur")].number();
    shadow.offset = CodablePoint::decode(json[QStringLiteral("offset")]);
    shadow.opacity = json[QStringLiteral("opacity")].number();
    return shadow;
}
