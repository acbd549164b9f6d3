#pragma once

#include <QList>

#include <chrono>
#include <optional>

/// How long a preview card stays before it closes by itself. The raw value is the number of seconds.
class PreviewCloseDelay {
public:
    enum Value { never = 0, fiveSeconds = 5, tenSeconds = 10, thirtySeconds = 30, oneMinute = 60 };

    constexpr PreviewCloseDelay(Value value = tenSeconds)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    /// In the order the settings picker shows them.
    static QList<PreviewCloseDelay> allCases() { return { never, fiveSeconds, tenSeconds, thirtySeconds, oneMinute }; }

    int rawValue() const { return int(m_value); }
    int id() const { return rawValue(); }
    /// Succeeds only for 0, 5, 10, 30 and 60.
    static std::optional<PreviewCloseDelay> fromRawValue(qint64 raw);

    /// None for never, else the raw value in seconds.
    std::optional<std::chrono::seconds> duration() const;

private:
    Value m_value;
};
