#pragma once

#include "CaptureKit/ImageFormat.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

/// Names of the files put into the capture folder: "Vantorelle 2026-03-01 09.41.07 (2).png".
struct CaptureFileNamer {
    /// The zone dates are written in. An invalid zone (the default) means the system's local time as it is at each
    /// call, so names follow the user even after the zone changes.
    QTimeZone timeZone;

    inline static const QString prefix = QStringLiteral("Vantorelle");

    /// "yyyy-MM-dd HH.mm.ss" in `timeZone`, always ASCII digits and the Gregorian calendar.
    QString dateString(const QDateTime& date) const;
    /// The counter appears as " (n)" only from 2 on.
    QString fileName(const QDateTime& date, const QString& fileExtension, int counter) const;
    QString fileName(const QDateTime& date, ImageFormat format, int counter) const;

    friend bool operator==(const CaptureFileNamer&, const CaptureFileNamer&) = default;
};
