/*
 * Answers questions about the displays from Qt's current state and keeps no copy, so each call
 * sees the latest arrangement. Qt's separate signals for added, removed, resized and primary
 * displays all end in the one screensChanged, after which a listener asks again. Rectangles cross
 * between Qt's desktop coordinates and screen space here.
 */
#include "PostCaptureKit/SystemPreviewScreens.h"

#include "Platform/Panels/FloatingWindows.h"
#include "Platform/Screen/ScreenCoordinates.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

SystemPreviewScreens::SystemPreviewScreens(QObject* parent)
    : PreviewScreens(parent)
{
    auto changed = [this] { Q_EMIT screensChanged(); };
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, changed](QScreen* screen) {
        watch(screen);
        changed();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, changed);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, changed);
    // Displays already present raise no screenAdded, so they are watched from here.
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
}

void SystemPreviewScreens::watch(QScreen* screen)
{
    auto changed = [this] { Q_EMIT screensChanged(); };
    connect(screen, &QScreen::geometryChanged, this, changed);
    connect(screen, &QScreen::availableGeometryChanged, this, changed);
}

QList<PreviewScreen> SystemPreviewScreens::screens() const
{
    QList<PreviewScreen> result;
    QList<QScreen*> all = QGuiApplication::screens();
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        // The primary display goes first whatever Qt's order: A, B with B primary becomes B, A.
        all.removeAll(primary);
        all.prepend(primary);
    }
    for (QScreen* screen : all) {
        result.append(PreviewScreen { Screen::ScreenCoordinates::displayID(screen),
            Screen::ScreenCoordinates::toScreenSpace(QRectF(screen->availableGeometry())) });
    }
    return result;
}

std::optional<quint32> SystemPreviewScreens::pointerDisplayID() const
{
    // Null when the pointer is over no display, which gives no ID.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    return screen ? Screen::ScreenCoordinates::displayID(screen) : std::nullopt;
}

bool SystemPreviewScreens::reduceMotion() const { return Panels::reduceMotionRequested(); }

bool SystemPreviewScreens::canFade() const { return Panels::compositorActive(); }

QRect SystemPreviewScreens::toDesktop(const QRectF& screenRect) const
{
    const QRectF qt = Screen::ScreenCoordinates::fromScreenSpace(screenRect);
    // Position and size are rounded separately, so the size doesn't depend on the position: x 0.4
    // and width 10.4 give 0 and 10, though the right edge, 10.8, would round to 11.
    return QRect(int(std::lround(qt.x())), int(std::lround(qt.y())), int(std::lround(qt.width())),
        int(std::lround(qt.height())));
}

QRectF SystemPreviewScreens::fromDesktop(const QRect& desktopRect) const
{
    return Screen::ScreenCoordinates::toScreenSpace(QRectF(desktopRect));
}
