#include "Platform/Session/DisplayConnection.h"

#include <xcb/xcb.h>

namespace Session {

bool canOpenX11Display(QString* reason)
{
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        if (reason)
            *reason = QStringLiteral("DISPLAY is not set");
        return false;
    }
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const bool ok = connection && xcb_connection_has_error(connection) == 0;
    if (connection)
        xcb_disconnect(connection);
    if (!ok && reason)
        *reason = QStringLiteral("cannot open display %1").arg(QString::fromLocal8Bit(display));
    return ok;
}

bool isWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace Session
