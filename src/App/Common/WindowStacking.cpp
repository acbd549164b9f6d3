#include "App/Common/WindowStacking.h"

#include "Platform/Panels/FloatingWindows.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

bool WindowStacking::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::WindowActivate && type != QEvent::WindowDeactivate)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !widget->isWindow())
        return false;
    // Panels, cards and menus float or close by themselves; windows that stay on top already need nothing.
    const Qt::WindowType kind = widget->windowType();
    if ((kind != Qt::Window && kind != Qt::Dialog) || widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        return false;
    if (QWindow* window = widget->windowHandle())
        Panels::keepAbove(window, type != QEvent::WindowDeactivate);
    return false;
}
