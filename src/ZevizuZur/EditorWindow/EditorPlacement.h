#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>

/// Where an editor window opens and how the background panel widens it. Frames are in global display space
/// (points, y down), so the arithmetic is the same on every desktop.
namespace EditorPlacement {

/// One screen as placement sees it.
struct Screen {
    /// The display identifier; none when the screen is not a known display.
    std::optional<quint32> displayID;
    /// The area windows may use.
    QRectF visibleFrame;
};

/// The index of the screen to open on: the one whose identifier is `displayID`; else `mainIndex` (the screen of
/// the active window, else the primary); else the first; none without screens.
std::optional<qsizetype> screenIndex(
    const QList<Screen>& screens, std::optional<quint32> displayID, std::optional<qsizetype> mainIndex);

/// The first frame of a window around a canvas of `canvasSize` points: at least 640 × 420 (the canvas plus its
/// margins), at most 90 % of the visible frame, centred on it.
QRectF initialFrame(const QRectF& visibleFrame, const QSizeF& canvasSize);

/// The step the window grows by when the background panel opens.
inline constexpr double panelWidening = 260;

struct Widened {
    QRectF frame;
    /// How much wider the frame became; given back when the panel closes.
    double widenedBy = 0;
};

/// The window grown by the panel's width, as far as the visible frame allows, moved left when it would leave it.
Widened widen(const QRectF& frame, const QRectF& visibleFrame);
/// The window given back `widenedBy`, never below `minimumWidth`; origin and height stay.
QRectF narrow(const QRectF& frame, double widenedBy, double minimumWidth);

} // namespace EditorPlacement
