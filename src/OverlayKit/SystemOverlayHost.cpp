#include "OverlayKit/SystemOverlayHost.h"

#include "OverlayKit/OverlayPanelPool.h"
#include "Platform/Overlay/OverlayX11.h"
#include "Platform/Screen/ScreenCoordinates.h"
#include "Platform/Workspace/Workspace.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

namespace Coordinates = Screen::ScreenCoordinates;

SystemOverlayHost::SystemOverlayHost()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        m_desktops = std::make_unique<Overlay::DesktopWatcher>();
        connect(m_desktops.get(), &Overlay::DesktopWatcher::currentDesktopChanged, this, &OverlayHost::spaceChanged);
    }
    m_wasActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        const bool active = state == Qt::ApplicationActive;
        if (active == m_wasActive)
            return;
        m_wasActive = active;
        if (active) {
            Q_EMIT becameActive();
            return;
        }
        // The focus passing from one of our windows to another (a panel hidden, the next one made key) shows up
        // as a short inactive spell; only an app that stays inactive has really lost the focus. An overlay that
        // asked for the focus meanwhile has not lost it: on a busy machine the loss of an earlier window's focus
        // (another program's window coming up) is heard only after the overlay shows, before its own focus arrives.
        QTimer::singleShot(150, this, [this, asks = m_focusAsks] {
            if (asks == m_focusAsks && QGuiApplication::applicationState() != Qt::ApplicationActive)
                Q_EMIT resignedActive();
        });
    });
    auto screensChanged = [this] { Q_EMIT displaysChanged(); };
    auto watch = [this, screensChanged](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, screensChanged);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(app, &QGuiApplication::screenAdded, this, [watch, screensChanged](QScreen* screen) {
        watch(screen);
        screensChanged();
    });
    connect(app, &QGuiApplication::screenRemoved, this, screensChanged);
}

SystemOverlayHost::~SystemOverlayHost() = default;

SystemOverlayHost& SystemOverlayHost::shared()
{
    static SystemOverlayHost* instance = new SystemOverlayHost; // lives as long as the process
    return *instance;
}

QList<OverlayScreen> SystemOverlayHost::screens() const
{
    QList<OverlayScreen> result;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return result;
    const double scale = Coordinates::pointPixelScale();
    for (QScreen* screen : QGuiApplication::screens())
        if (const std::optional<quint32> id = Coordinates::displayID(screen))
            result.append(OverlayScreen { *id, Coordinates::displayFrame(screen), scale });
    return result;
}

OverlaySurface* SystemOverlayHost::surface(const OverlayScreen& screen, const LoupeLayout& loupe, bool live)
{
    return OverlayPanelPool::shared().panel(screen.displayID, loupe, live, screen.frame);
}

Workspace::Workspace& SystemOverlayHost::workspace()
{
    return Workspace::X11Workspace::shared();
}

bool SystemOverlayHost::hasCompositor() const
{
    return Overlay::hasCompositor();
}

std::optional<DisplayCapture> SystemOverlayHost::grab(const OverlayScreen& screen)
{
    QScreen* qtScreen = Coordinates::screen(screen.displayID);
    if (!qtScreen)
        return std::nullopt;
    const QRect native = Coordinates::fromGlobal(screen.frame).toAlignedRect();
    const QPixmap pixmap = qtScreen->grabWindow(0, native.x() - qtScreen->geometry().x(),
        native.y() - qtScreen->geometry().y(), native.width(), native.height());
    if (pixmap.isNull())
        return std::nullopt;
    return DisplayCapture { screen.displayID, screen.frame, screen.scale, pixmap.toImage() };
}

void SystemOverlayHost::warpCursor(QPointF globalPoint)
{
    QCursor::setPos(Coordinates::fromGlobal(globalPoint).toPoint());
}

void SystemOverlayHost::setCrosshairCursor()
{
    // Each view carries the crosshair as its own cursor; nothing to set application-wide.
}

void SystemOverlayHost::activateApp()
{
    // The key panel asked for the input focus and the keyboard grab when it was made key.
    ++m_focusAsks;
}

void SystemOverlayHost::releaseInput()
{
}
