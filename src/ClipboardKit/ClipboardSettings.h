#pragma once

#include "ClipboardKit/ClipboardDate.h"
#include "CoreKit/Numbers.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <optional>

/// How long entries stay in the history after they were last copied; the raw value is the number of days.
class ClipboardRetention {
public:
    enum Value : qint64 {
        forever = 0,
        thirtyDays = 30,
        sevenDays = 7,
        oneDay = 1,
    };

    constexpr ClipboardRetention(Value value = forever)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    static QList<ClipboardRetention> allCases() { return { forever, thirtyDays, sevenDays, oneDay }; }
    qint64 rawValue() const { return m_value; }
    /// Exactly 0, 30, 7 or 1.
    static std::optional<ClipboardRetention> fromRawValue(qint64 raw);
    /// In seconds; none for forever.
    std::optional<double> maximumAge() const;

private:
    Value m_value;
};

/// The largest disk space of the history; the raw value is in megabytes of 1,000,000 bytes.
class ClipboardQuota {
public:
    enum Value : qint64 {
        megabytes100 = 100,
        megabytes250 = 250,
        megabytes500 = 500,
        gigabyte1 = 1000,
        gigabytes2 = 2000,
        gigabytes5 = 5000,
    };

    constexpr ClipboardQuota(Value value = gigabyte1)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    static QList<ClipboardQuota> allCases()
    {
        return { megabytes100, megabytes250, megabytes500, gigabyte1, gigabytes2, gigabytes5 };
    }
    qint64 rawValue() const { return m_value; }
    static std::optional<ClipboardQuota> fromRawValue(qint64 raw);
    qint64 bytes() const { return qint64(m_value) * 1'000'000; }

private:
    Value m_value;
};

/// The clipboard history's settings record. The default value has every field at its default.
struct ClipboardSettings {
    bool isEnabled = false;
    /// Entries the history holds, not counting saved ones.
    qint64 maximumEntries = 100;
    ClipboardRetention retention = ClipboardRetention::forever;
    /// Whether `quota` applies.
    bool limitsSpace = false;
    ClipboardQuota quota = ClipboardQuota::gigabyte1;
    /// Apps whose copies are never recorded, by bundle identifier (desktop-entry id here).
    QStringList excludedApps = defaultExcludedApps();
    /// When the current pause ends; none while recording.
    std::optional<ClipboardDate> pausedUntil;
    /// How many of the latest entries the menu lists.
    qint64 menuEntryCount = 10;

    /// The password managers and keyring tools of a Linux desktop, by desktop-entry id.
    static QStringList defaultExcludedApps();

    static constexpr Numbers::ClosedRange<qint64> entryRange { 1, 10000 };
    static constexpr Numbers::ClosedRange<qint64> menuEntryRange { 0, 20 };
    /// The largest stored size of a copy without an image type.
    static constexpr qint64 maximumTextBytes = 1'000'000;
    /// The largest stored size of a copy with an image type.
    static constexpr qint64 maximumImageBytes = 25'000'000;

    /// True while `pausedUntil` is strictly later than `moment`.
    bool isPaused(ClipboardDate moment) const { return pausedUntil && *pausedUntil > moment; }

    /// Compact JSON; "pausedUntil" only when there is a pause.
    QByteArray encoded() const;
    /// None for text that is not a JSON object; otherwise every member that is missing or unreadable keeps its
    /// default. `maximumEntries` is clamped into `entryRange`, `menuEntryCount` into `menuEntryRange`.
    static std::optional<ClipboardSettings> decoded(const QByteArray& json);

    friend bool operator==(const ClipboardSettings&, const ClipboardSettings&) = default;
};
