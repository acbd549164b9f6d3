/*
 * Formats a byte count by dividing by 1000 until the value, rounded to the unit's decimals, falls
 * below 1000. The sign is set aside first, so negative counts scale like positive ones.
 */
#include "CoreKit/ByteCount.h"

#include <cmath>
#include <cstdlib>

namespace {

QString withDecimals(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    // Without a decimal point the zeros are significant: "100" must not become "1".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

} // namespace

QString formatByteCount(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const QString sign = bytes < 0 ? QStringLiteral("-") : QString();
    const double magnitude = std::fabs(double(bytes));
    if (magnitude < 1000)
        return sign + QString::number(std::llabs(bytes)) + (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));

    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr Unit units[] = { { "KB", 0 }, { "MB", 1 }, { "GB", 2 }, { "TB", 2 }, { "PB", 2 }, { "EB", 2 } };
    double value = magnitude / 1000;
    // 1,234,567,890 bytes round to 1234568 KB, then 1234.6 MB, then 1.23 GB. Each step divides the
    // unrounded value, so rounding errors do not add up. The last unit accepts any size.
    for (size_t i = 0; i < std::size(units); ++i) {
        const double scale = std::pow(10.0, units[i].decimals);
        const double rounded = std::round(value * scale) / scale;
        // 999,999 bytes round to 1,000 KB: shown as the next unit, as 1 MB.
        if (rounded < 1000 || i + 1 == std::size(units))
            return sign + withDecimals(rounded, units[i].decimals) + QLatin1Char(' ') + QLatin1String(units[i].name);
        value /= 1000;
    }
    return {};
}
