#pragma once

#include "Platform/Screen/Monitor.h"

#include <QPointF>
#include <QRectF>

#include <optional>

class QScreen;

namespace Screen {

/// Between X root-window pixels and global display space (points, origin at the top-left of the main display,
/// y down). X11 has one scale for the whole desktop (Xft.dpi), so one factor serves every display.
struct DesktopMapping {
    /// Root-window pixel of the main display's top-left corner.
    QPoint mainOrigin;
    /// Pixels per point.
    double scale = 1.0;

    static DesktopMapping from(const QList<Monitor>& monitors, double scale);

    QPointF toGlobal(const QPointF& native) const;
    QRectF toGlobal(const QRect& native) const;
    QPointF toNative(const QPointF& global) const;
    /// Each edge rounded to the nearest pixel, halves away from zero.
    QRect toNative(const QRectF& global) const;

    friend bool operator==(const DesktopMapping&, const DesktopMapping&) = default;
};

/// The one adapter between the capture logic's spaces and Qt's virtual desktop (device-independent pixels).
/// Qt keeps each screen's top-left at its native position and scales only its size, so a Qt point is mapped
/// through the screen that holds it. Screen space is global display space flipped on the main display's height.
/// GUI thread only.
namespace ScreenCoordinates {

/// Pixels per point of the main screen (1 when there is no GUI).
double pointPixelScale();
/// Height in points of the main display (0 when there is no screen).
double mainDisplayHeight();

QPointF toGlobal(const QPointF& qtPoint);
QPointF fromGlobal(const QPointF& globalPoint);
QRectF toGlobal(const QRectF& qtRect);
QRectF fromGlobal(const QRectF& globalRect);

QPointF toScreenSpace(const QPointF& qtPoint);
QPointF fromScreenSpace(const QPointF& screenPoint);
QRectF toScreenSpace(const QRectF& qtRect);
QRectF fromScreenSpace(const QRectF& screenRect);

/// The display identifier of `screen`: the RandR output id of its monitor (the monitor's name atom when it has
/// no output). None when the screen is not an X11 monitor.
std::optional<quint32> displayID(const QScreen* screen);
/// The screen of a display identifier, or nullptr.
QScreen* screen(quint32 displayID);
/// A screen's bounds in global display space.
QRectF displayFrame(const QScreen* screen);
/// Whether any display shows part of `qtRect` (in Qt's virtual desktop coordinates). A window outside them all
/// (an overlay panel waiting there for its next showing) is on no display.
bool isOnAnyDisplay(const QRect& qtRect);

} // namespace ScreenCoordinates

} // namespace Screen
