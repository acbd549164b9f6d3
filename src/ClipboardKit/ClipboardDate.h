#pragma once

#include <QDateTime>

#include <chrono>
#include <cmath>
#include <compare>

/// A point in time as the clipboard history stores it: seconds since 1 January 2001 00:00:00 UTC as a double, so
/// that a date written to the archive reads back as exactly the same value, finer than milliseconds included.
struct ClipboardDate {
    double secondsSinceReferenceDate = 0;

    /// 2001-01-01T00:00:00Z in seconds since the Unix epoch.
    static constexpr qint64 referenceDateUnixSeconds = 978307200;

    /// The far-future date of a pause until resumed: 4001-01-01T00:00:00Z, as the platform's distant future.
    static constexpr ClipboardDate distantFuture() { return { 63113904000.0 }; }

    static ClipboardDate now()
    {
        const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
        const double seconds = std::chrono::duration<double>(sinceEpoch).count();
        return { seconds - double(referenceDateUnixSeconds) };
    }
    static ClipboardDate fromDateTime(const QDateTime& dateTime)
    {
        return { double(dateTime.toMSecsSinceEpoch()) / 1000.0 - double(referenceDateUnixSeconds) };
    }
    /// Rounded to the millisecond, the finest a QDateTime holds.
    QDateTime toDateTime() const
    {
        const double ms = (secondsSinceReferenceDate + double(referenceDateUnixSeconds)) * 1000.0;
        return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(ms)), Qt::UTC);
    }

    ClipboardDate operator+(double seconds) const { return { secondsSinceReferenceDate + seconds }; }
    /// The seconds from `other` to this date.
    double operator-(ClipboardDate other) const { return secondsSinceReferenceDate - other.secondsSinceReferenceDate; }

    friend bool operator==(ClipboardDate, ClipboardDate) = default;
    friend auto operator<=>(ClipboardDate, ClipboardDate) = default;
};
