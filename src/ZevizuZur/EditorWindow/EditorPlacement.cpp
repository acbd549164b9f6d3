/*
 * Geometry for the editor window: choosing a screen, sizing the first frame, and growing and
 * shrinking it for the side panel. The caller keeps the amount that widening reports and passes it
 * back when narrowing, since it can be less than the full step.
 */
#include "ZevizuZur/EditorWindow/EditorPlacement.h"

#include <algorithm>

namespace EditorPlacement {

std::optional<qsizetype> screenIndex(
    const QList<Screen>& screens, std::optional<quint32> displayID, std::optional<qsizetype> mainIndex)
{
    if (displayID) {
        for (qsizetype i = 0; i < screens.size(); ++i) {
            if (screens[i].displayID == displayID)
                return i;
        }
    }
    if (mainIndex && *mainIndex >= 0 && *mainIndex < screens.size())
        return mainIndex;
    if (!screens.isEmpty())
        return 0;
    return std::nullopt;
}

QRectF initialFrame(const QRectF& visibleFrame, const QSizeF& canvasSize)
{
    // On a 1920 × 1080 area a canvas of 800 × 200 gets 880 × 420; on a 600-wide area the 90 %
    // limit beats the minimum and gives 540.
    const double width = std::min(0.9 * visibleFrame.width(), std::max(640.0, canvasSize.width() + 80));
    const double height = std::min(0.9 * visibleFrame.height(), std::max(420.0, canvasSize.height() + 140));
    const QPointF centre = visibleFrame.center();
    return QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height);
}

Widened widen(const QRectF& frame, const QRectF& visibleFrame)
{
    const double width = std::min(visibleFrame.width(), frame.width() + panelWidening);
    // On a 1920-wide area starting at 0, a frame at x 1000 and 800 wide becomes 1060 wide and
    // moves to 860.
    const double x = std::max(visibleFrame.left(), std::min(visibleFrame.right() - width, frame.x()));
    return Widened { QRectF(x, frame.y(), width, frame.height()), width - frame.width() };
}

QRectF narrow(const QRectF& frame, double widenedBy, double minimumWidth)
{
    return QRectF(frame.x(), frame.y(), std::max(minimumWidth, frame.width() - widenedBy), frame.height());
}

} // namespace EditorPlacement
