/*
 * Works out where the history panel and its preview go, as plain arithmetic on the rectangles
 * passed in. Only currentScreens() and currentMainScreen() ask Qt, and they convert its rectangles
 * to y-up space first, so both must supply the screens for the placement functions. Those pick a
 * screen, then clamp the frame into its visible part.
 */
#include "App/Clipboard/HistoryGeometry.h"

#include "ClipboardKit/ClipboardEntry.h"
#include "Platform/Screen/ScreenCoordinates.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

const char* caseName(HistoryChoice choice)
{
    switch (choice) {
    case HistoryChoice::paste:
        return "paste";
    case HistoryChoice::copy:
        return "copy";
    case HistoryChoice::pastePlainText:
        return "pastePlainText";
    }
    return "paste";
}

namespace HistoryGeometry {

namespace {

double overlapArea(const QRectF& a, const QRectF& b)
{
    const QRectF common = a.intersected(b);
    return common.isEmpty() ? 0.0 : common.width() * common.height();
}

// QRectF's top() is its smallest y: in screen space (y up) that is the bottom edge.
double bottomEdge(const QRectF& r) { return r.y(); }
double topEdge(const QRectF& r) { return r.y() + r.height(); }
double leftEdge(const QRectF& r) { return r.x(); }
double rightEdge(const QRectF& r) { return r.x() + r.width(); }

// Needs a common area: rectangles that merely meet at an edge do not touch.
bool touches(const QRectF& a, const QRectF& b) { return a.intersects(b); }

} // namespace

std::optional<QRectF> keepOnScreen(const QRectF& frame, const QList<ScreenFrames>& screens,
    const std::optional<ScreenFrames>& mainScreen)
{
    const ScreenFrames* best = nullptr;
    double bestArea = 0;
    for (const ScreenFrames& screen : screens) {
        const double area = overlapArea(screen.visibleFrame, frame);
        // The first screen is taken even with no overlap, and the strict comparison keeps the
        // earlier one on a tie. So `best` may not show the frame at all, which is why touches() is
        // asked again below.
        if (!best || area > bestArea) {
            best = &screen;
            bestArea = area;
        }
    }
    QRectF visible;
    if (best && touches(best->visibleFrame, frame))
        visible = best->visibleFrame;
    else if (mainScreen)
        visible = mainScreen->visibleFrame;
    else
        return std::nullopt;

    // The size is cut before the position is clamped, otherwise the far edge could not fit. With a
    // visible width of 0 to 1000, a frame at x 900 and 300 wide moves to x 700.
    const double width = std::min(frame.width(), visible.width());
    const double height = std::min(frame.height(), visible.height());
    const double x = std::min(std::max(leftEdge(frame), leftEdge(visible)), rightEdge(visible) - width);
    const double y = std::min(std::max(bottomEdge(frame), bottomEdge(visible)), topEdge(visible) - height);
    return QRectF(x, y, width, height);
}

QSizeF previewSize(PreviewContentKind content, const ClipboardEntry& entry)
{
    switch (content) {
    case PreviewContentKind::image: {
        if (!entry.pixelWidth || !entry.pixelHeight || *entry.pixelWidth < 1 || *entry.pixelHeight < 1)
            return { 560, 460 };
        const double w = double(*entry.pixelWidth) / 2;
        const double h = double(*entry.pixelHeight) / 2;
        // An image of 2240 × 920 pixels is 1120 × 460 points, so s is 0.5 and the result 560 ×
        // 230, then 266 high with the detail line. One of 200 × 100 pixels gives s above 1, is not
        // enlarged by it, and ends at the minimum, 240 × 156.
        const double s = std::min(560 / w, 460 / h);
        QSizeF size = s > 1 ? QSizeF(std::max(w, 240.0), std::max(h, 120.0))
                            : QSizeF(std::max(w * s, 240.0), std::max(h * s, 120.0));
        size.setHeight(size.height() + 36);
        return size;
    }
    case PreviewContentKind::files:
        return { 460, 400 };
    case PreviewContentKind::text:
    case PreviewContentKind::none:
        break;
    }
    return { 480, 400 };
}

QRectF placePreview(const QRectF& panel, const QSizeF& size, const QList<ScreenFrames>& screens,
    const std::optional<ScreenFrames>& mainScreen)
{
    // With no touching screen and no main one, the panel's own frame serves as the bounds.
    QRectF visible = panel;
    const auto touching = std::find_if(
        screens.begin(), screens.end(), [&](const ScreenFrames& s) { return touches(s.frame, panel); });
    if (touching != screens.end())
        visible = touching->visibleFrame;
    else if (mainScreen)
        visible = mainScreen->visibleFrame;

    const double w = size.width();
    const double h = size.height();
    double x = rightEdge(panel) + 8;
    // With a visible right edge at 1440, a panel from 800 to 1200 and a width of 480, x would be
    // 1208 and end at 1688, so it becomes 312, left of the panel.
    if (rightEdge(visible) < x + w)
        x = leftEdge(panel) - 8 - w;
    x = std::min(std::max(x, leftEdge(visible)), rightEdge(visible) - w);
    double y = topEdge(panel) - h;
    // The size is never reduced here: a preview taller than the visible frame keeps its top edge
    // inside and runs out at the bottom.
    y = std::min(std::max(y, bottomEdge(visible)), topEdge(visible) - h);
    return QRectF(x, y, w, h);
}

namespace {

ScreenFrames framesOf(const QScreen* screen)
{
    return { Screen::ScreenCoordinates::toScreenSpace(QRectF(screen->geometry())),
        Screen::ScreenCoordinates::toScreenSpace(QRectF(screen->availableGeometry())) };
}

} // namespace

QList<ScreenFrames> currentScreens()
{
    QList<ScreenFrames> frames;
    for (const QScreen* screen : QGuiApplication::screens())
        frames.append(framesOf(screen));
    return frames;
}

std::optional<ScreenFrames> currentMainScreen()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return framesOf(screen);
    return std::nullopt;
}

} // namespace HistoryGeometry
