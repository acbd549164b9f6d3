/*
 * Converts positions between X root-window pixels, Qt's virtual desktop, global display space and
 * screen space. DesktopMapping does it with plain arithmetic on one origin and one scale, while
 * the ScreenCoordinates functions ask Qt's screens. There a Qt point first becomes a native pixel
 * through the screen that holds it, then a global point through the main screen's origin and
 * ratio; screen space adds a vertical flip. The main screen is found by matching RandR monitors to
 * Qt screens and cached until Qt signals a change.
 */
#include "Platform/Screen/ScreenCoordinates.h"

#include "Platform/Screen/ScreenError.h"
#include "Platform/Screen/X11Monitors.h"
#include "Platform/X11/QtConnection.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>


#include <algorithm>
#include <cmath>

namespace Screen {

DesktopMapping DesktopMapping::from(const QList<Monitor>& monitors, double scale)
{
    const auto main = mainMonitor(monitors);
    // No monitors gives the origin (0, 0), and a scale of zero or less becomes 1, since toGlobal()
    // divides by it.
    return DesktopMapping { main ? main->nativeRect.topLeft() : QPoint(), scale > 0 ? scale : 1.0 };
}

QPointF DesktopMapping::toGlobal(const QPointF& native) const
{
    // With the main display at (1920, 0) and a scale of 2, native (2120, 100) becomes (100, 50).
    return (native - QPointF(mainOrigin)) / scale;
}

QRectF DesktopMapping::toGlobal(const QRect& native) const
{
    return QRectF(toGlobal(QPointF(native.topLeft())), QSizeF(native.size()) / scale);
}

QPointF DesktopMapping::toNative(const QPointF& global) const
{
    return global * scale + QPointF(mainOrigin);
}

QRect DesktopMapping::toNative(const QRectF& global) const
{
    // Edges are rounded instead of the size, so rectangles that touch in points still touch in
    // pixels: at scale 1.5, spans 0 to 1 and 1 to 2 become 0 to 2 and 2 to 3, with neither gap nor
    // overlap.
    const QRectF r = global.normalized();
    const int x0 = int(std::round(r.left() * scale)) + mainOrigin.x();
    const int y0 = int(std::round(r.top() * scale)) + mainOrigin.y();
    const int x1 = int(std::round(r.right() * scale)) + mainOrigin.x();
    const int y1 = int(std::round(r.bottom() * scale)) + mainOrigin.y();
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

namespace ScreenCoordinates {

namespace {

QList<Monitor> guiMonitors();
QRect nativeGeometry(const QScreen* screen);

/// The Qt screen of the main display, by the rule the capture itself uses (mainMonitor): Qt's own primary screen
/// is the first one listed when no RandR primary is set, which need not be the display at the desktop's origin.
QScreen* findMainScreen()
{
    if (const auto main = mainMonitor(guiMonitors())) {
        for (QScreen* candidate : QGuiApplication::screens()) {
            if (nativeGeometry(candidate) == main->nativeRect)
                return candidate;
        }
    }
    // Reached when the monitors can't be read or no screen's computed native bounds equal the main
    // monitor's exactly.
    return QGuiApplication::primaryScreen();
}

QScreen* mainScreen()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return nullptr;
    // Asking the X server on every conversion would cost a round trip per pointer move: the answer is kept until
    // Qt reports a change of the screens.
    struct Cache {
        QPointer<QGuiApplication> app;
        QPointer<QScreen> screen;
        bool valid = false;
    };
    static Cache cache;
    // The guarded pointer goes null when its application is destroyed, so a later application
    // counts as new even at the same address and gets its own connections. The old ones end with
    // the old application, their context object.
    if (cache.app != app) {
        cache = Cache { app, nullptr, false };
        const auto invalidate = []() { cache.valid = false; };
        const auto watch = [invalidate](QScreen* screen) {
            QObject::connect(screen, &QScreen::geometryChanged, qApp, invalidate);
        };
        QObject::connect(app, &QGuiApplication::screenAdded, app, [invalidate, watch](QScreen* screen) {
            invalidate();
            watch(screen);
        });
        QObject::connect(app, &QGuiApplication::screenRemoved, app, invalidate);
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, app, invalidate);
        for (QScreen* screen : QGuiApplication::screens())
            watch(screen);
    }
    // A screen destroyed since the last call leaves a null pointer here, which forces a new search
    // even if the cache is still marked valid.
    if (!cache.valid || !cache.screen) {
        cache.screen = findMainScreen();
        cache.valid = true;
    }
    return cache.screen;
}

QRect nativeGeometry(const QScreen* screen)
{
    // Qt keeps a screen's top-left at its native position and scales only its size.
    const QRect logical = screen->geometry();
    const double ratio = screen->devicePixelRatio();
    // A 1280 x 720 screen at ratio 1.5 gives 1920 x 1080. Rounding matters because callers compare
    // the result with RandR's whole pixels for equality.
    return QRect(logical.topLeft(),
        QSize(int(std::lround(logical.width() * ratio)), int(std::lround(logical.height() * ratio))));
}

QScreen* screenAt(const QPointF& qtPoint)
{
    if (!mainScreen())
        return nullptr;
    if (QScreen* screen = QGuiApplication::screenAt(qtPoint.toPoint()))
        return screen;
    // A point outside every screen takes the main screen's scale, so once a main screen exists the
    // result is not null.
    return mainScreen();
}

} // namespace

double pointPixelScale()
{
    const QScreen* main = mainScreen();
    return main ? main->devicePixelRatio() : 1.0;
}

double mainDisplayHeight()
{
    const QScreen* main = mainScreen();
    return main ? main->geometry().height() : 0.0;
}

QPointF toGlobal(const QPointF& qtPoint)
{
    const QScreen* main = mainScreen();
    if (!main)
        return qtPoint;
    const QScreen* screen = screenAt(qtPoint);
    const QPointF origin = screen->geometry().topLeft();
    // Only the distance from the screen's corner is scaled, as the corner is already native. With
    // the main screen at (0, 0) and ratio 2, and another at (3840, 0) with ratio 1, Qt point
    // (3940, 100) stays native (3940, 100) and becomes global (1970, 50).
    const QPointF native = origin + (qtPoint - origin) * screen->devicePixelRatio();
    return (native - QPointF(main->geometry().topLeft())) / main->devicePixelRatio();
}

QPointF fromGlobal(const QPointF& globalPoint)
{
    const QScreen* main = mainScreen();
    if (!main)
        return globalPoint;
    const QPointF native = globalPoint * main->devicePixelRatio() + QPointF(main->geometry().topLeft());
    // The holding screen is looked up by native bounds, as the Qt point isn't known yet; a pixel
    // on no screen keeps the main screen's ratio.
    const QScreen* screen = main;
    for (QScreen* candidate : QGuiApplication::screens()) {
        if (QRectF(nativeGeometry(candidate)).contains(native)) {
            screen = candidate;
            break;
        }
    }
    const QPointF origin = screen->geometry().topLeft();
    return origin + (native - origin) / screen->devicePixelRatio();
}

QRectF toGlobal(const QRectF& qtRect)
{
    // Mapped through the screen of the top-left corner: a rectangle keeps one scale.
    const QScreen* screen = screenAt(qtRect.topLeft());
    // A width of 200 on a screen of ratio 1 is 100 points when the main screen's ratio is 2.
    const double ratio = screen ? screen->devicePixelRatio() / pointPixelScale() : 1.0;
    return QRectF(toGlobal(qtRect.topLeft()), qtRect.size() * ratio);
}

QRectF fromGlobal(const QRectF& globalRect)
{
    const QPointF topLeft = fromGlobal(globalRect.topLeft());
    const QScreen* screen = screenAt(topLeft);
    const double ratio = screen ? pointPixelScale() / screen->devicePixelRatio() : 1.0;
    return QRectF(topLeft, globalRect.size() * ratio);
}

QPointF toScreenSpace(const QPointF& qtPoint)
{
    const QPointF global = toGlobal(qtPoint);
    // The same subtraction undoes itself, so fromScreenSpace() flips with it too.
    return QPointF(global.x(), mainDisplayHeight() - global.y());
}

QPointF fromScreenSpace(const QPointF& screenPoint)
{
    return fromGlobal(QPointF(screenPoint.x(), mainDisplayHeight() - screenPoint.y()));
}

QRectF toScreenSpace(const QRectF& qtRect)
{
    const QRectF global = toGlobal(qtRect);
    // The flip turns the bottom edge into the new origin: on a main display 1080 high, y 100 with
    // height 200 becomes 780.
    return QRectF(global.x(), mainDisplayHeight() - (global.y() + global.height()), global.width(), global.height());
}

QRectF fromScreenSpace(const QRectF& screenRect)
{
    const double height = mainDisplayHeight();
    return fromGlobal(QRectF(screenRect.x(), height - (screenRect.y() + screenRect.height()), screenRect.width(),
        screenRect.height()));
}

QRectF displayFrame(const QScreen* screen)
{
    if (!screen)
        return QRectF();
    return toGlobal(QRectF(screen->geometry()));
}

namespace {

QList<Monitor> guiMonitors()
{
    xcb_connection_t* connection = X11::qtConnection();
    if (!connection)
        return {};
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_t* first = xcb_setup_roots_iterator(setup).data;
    if (!first)
        return {};
    try {
        return queryMonitors(connection, first->root);
    } catch (const ScreenError&) {
        // A failed query counts as no monitors, so findMainScreen() falls back to Qt's primary
        // screen and displayID() finds none.
        return {};
    }
}

} // namespace

std::optional<quint32> displayID(const QScreen* screen)
{
    if (!screen)
        return std::nullopt;
    const QList<Monitor> monitors = guiMonitors();
    const QRect native = nativeGeometry(screen);
    for (const Monitor& monitor : monitors) {
        // Mirrored monitors share the same bounds, so the name decides between them first; later
        // passes accept bounds alone, then the name alone.
        if (monitor.nativeRect == native && (monitor.name == screen->name() || monitors.size() == 1))
            return monitor.displayID;
    }
    for (const Monitor& monitor : monitors) {
        if (monitor.nativeRect == native)
            return monitor.displayID;
    }
    for (const Monitor& monitor : monitors) {
        if (!monitor.name.isEmpty() && monitor.name == screen->name())
            return monitor.displayID;
    }
    return std::nullopt;
}

QScreen* screen(quint32 id)
{
    if (!mainScreen())
        return nullptr;
    for (QScreen* candidate : QGuiApplication::screens()) {
        // An empty identifier never equals a number, so a screen without one doesn't match even id
        // 0. Each candidate queries the monitors again.
        if (displayID(candidate) == id)
            return candidate;
    }
    return nullptr;
}

bool isOnAnyDisplay(const QRect& qtRect)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(
        screens.begin(), screens.end(), [&](const QScreen* screen) { return screen->geometry().intersects(qtRect); });
}

} // namespace ScreenCoordinates

} // namespace Screen
