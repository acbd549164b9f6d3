#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace Screen {

/// One display as RandR reports it (a RandR 1.5 monitor).
struct Monitor {
    /// The monitor's first output id; the atom of its name when it has no output
    /// (monitors made with `xrandr --setmonitor NAME GEOMETRY none`).
    quint32 displayID = 0;
    /// Bounds in X root-window pixels.
    QRect nativeRect;
    bool primary = false;
    QString name;

    friend bool operator==(const Monitor&, const Monitor&) = default;
};

/// The main display: the primary monitor, else the one whose top-left is the root's origin, else the first.
std::optional<Monitor> mainMonitor(const QList<Monitor>& monitors);

} // namespace Screen
