/*
 * Runs one pass over the list per rule, so a primary monitor late in the list still beats an
 * earlier one at the origin.
 */
#include "Platform/Screen/Monitor.h"

namespace Screen {

std::optional<Monitor> mainMonitor(const QList<Monitor>& monitors)
{
    for (const Monitor& monitor : monitors) {
        if (monitor.primary)
            return monitor;
    }
    for (const Monitor& monitor : monitors) {
        if (monitor.nativeRect.topLeft() == QPoint(0, 0))
            return monitor;
    }
    if (monitors.isEmpty())
        return std::nullopt;
    return monitors.first();
}

} // namespace Screen
