/*
 * Joins prefix, zoned date, optional counter and extension into a file name, so captures of the
 * same second differ only by their counter.
 */
#include "CaptureKit/CaptureFileNamer.h"

#include <QLocale>

QString CaptureFileNamer::dateString(const QDateTime& date) const
{
    // The instant stays the same but its date may not: 23:30 UTC is written as 00:30 of the next
    // day in a zone one hour ahead.
    const QDateTime zoned = timeZone.isValid() ? date.toTimeZone(timeZone) : date.toLocalTime();
    // The C locale: ASCII digits and the Gregorian calendar whatever the user's locale says.
    return QLocale::c().toString(zoned, QStringLiteral("yyyy-MM-dd HH.mm.ss"));
}

QString CaptureFileNamer::fileName(const QDateTime& date, const QString& fileExtension, int counter) const
{
    QString name = prefix + QLatin1Char(' ') + dateString(date);
    if (counter >= 2)
        name += QStringLiteral(" (%1)").arg(counter);
    return name + QLatin1Char('.') + fileExtension;
}

QString CaptureFileNamer::fileName(const QDateTime& date, ImageFormat format, int counter) const
{
    return fileName(date, format.fileExtension(), counter);
}
