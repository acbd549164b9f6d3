/*
 * Matches a number of seconds to one of the offered delays, and turns a delay into a duration
 * unless it is never.
 */
#include "CaptureKit/PreviewCloseDelay.h"

std::optional<PreviewCloseDelay> PreviewCloseDelay::fromRawValue(qint64 raw)
{
    for (PreviewCloseDelay delay : allCases()) {
        if (delay.rawValue() == raw)
            return delay;
    }
    return std::nullopt;
}

std::optional<std::chrono::seconds> PreviewCloseDelay::duration() const
{
    if (m_value == never)
        return std::nullopt;
    return std::chrono::seconds(rawValue());
}
