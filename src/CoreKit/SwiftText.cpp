/*
 * Formats doubles and Qt geometry as text; point, size and rect only join the results of real in
 * brackets. std::to_chars ignores the locale, so the decimal sign is a point on every system.
 */
#include "CoreKit/SwiftText.h"

#include <charconv>
#include <cmath>

namespace SwiftText {

QString real(double value)
{
    // NaN fails both range comparisons below, so without this return it would take the fixed style
    // and gain a ".0".
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // Fixed style runs only from 1e-4 to below 2^53, which keeps its text to about two dozen
    // characters, well within the buffer.
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Whole-number style up to 2^53, exponent style beyond and for tiny values.
    const bool exponent = magnitude != 0.0 && (magnitude >= 9007199254740992.0 || magnitude < 1e-4);
    auto result = exponent ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific)
                           : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
    if (!exponent && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString point(const QPointF& p)
{
    return QStringLiteral("(%1, %2)").arg(real(p.x()), real(p.y()));
}

QString size(const QSizeF& s)
{
    return QStringLiteral("(%1, %2)").arg(real(s.width()), real(s.height()));
}

QString rect(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(real(r.x()), real(r.y()), real(r.width()), real(r.height()));
}

} // namespace SwiftText
