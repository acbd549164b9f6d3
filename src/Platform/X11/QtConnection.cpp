/*
 * Digs the XCB connection out of Qt's application object, passing null along when any step finds
 * nothing.
 */
#include "Platform/X11/QtConnection.h"

#include <QGuiApplication>

namespace X11 {

xcb_connection_t* qtConnection()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace X11
