#include "App/Common/WindowFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace WindowFit {

QSize room(const QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Until the window manager has framed the window its frame is unknown: allow for a tall title bar.
    QMargins frame(8, 40, 8, 8);
    if (const QWindow* handle = window->windowHandle(); handle && handle->isVisible()) {
        const QMargins actual = handle->frameMargins();
        frame = QMargins(std::max(frame.left(), actual.left()), std::max(frame.top(), actual.top()),
            std::max(frame.right(), actual.right()), std::max(frame.bottom(), actual.bottom()));
    }
    return screen->availableGeometry().size().shrunkBy(frame);
}

} // namespace WindowFit
