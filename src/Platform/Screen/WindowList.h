#pragma once

#include <QString>

#include <climits>

/// What the platform's window list reports, independent of the X server: the keys of one window-list
/// dictionary and the window levels the list's layers are expressed in.
namespace Screen {

/// Keys of one dictionary of the on-screen window list (front to back).
namespace WindowKeys {
inline const QString number = QStringLiteral("number"); ///< X window id of the client window (integer)
inline const QString layer = QStringLiteral("layer"); ///< window level (integer, see WindowLayer)
inline const QString ownerPID = QStringLiteral("ownerPID"); ///< owning process (integer)
inline const QString bounds = QStringLiteral("bounds"); ///< frame incl. decorations: map of X, Y, Width, Height
inline const QString alpha = QStringLiteral("alpha"); ///< opacity 0...1 (number, absent when opaque)
inline const QString name = QStringLiteral("name"); ///< title (string, may be absent)
inline const QString ownerName = QStringLiteral("ownerName"); ///< WM_CLASS class of the owner (string, may be absent)
} // namespace WindowKeys

/// Window levels the X11 window list maps its window types and states onto. X has no numeric levels, so the
/// numbers keep the classic ordering (desktop below icons below normal windows below panels and menus).
namespace WindowLayer {
constexpr int desktop = INT_MIN + 20;
constexpr int desktopIcon = INT_MIN + 45;
constexpr int below = -1;
constexpr int normal = 0;
constexpr int floating = 3;
constexpr int dock = 20;
constexpr int notification = 25;
constexpr int popUpMenu = 101;
constexpr int tooltip = 102;
} // namespace WindowLayer

} // namespace Screen
