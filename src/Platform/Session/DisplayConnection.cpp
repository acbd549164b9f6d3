/*
 * Works out both answers anew on each call: one by opening an X11 connection just for the check,
 * the other from two environment variables alone, without contacting a display server.
 */
#include "Platform/Session/DisplayConnection.h"

#include "Platform/X11/X11Connection.h"

namespace Session {

bool canOpenX11Display(QString* reason)
{
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        if (reason)
            *reason = QStringLiteral("DISPLAY is not set");
        return false;
    }
    const X11::Connection connection(display);
    if (!connection.isOpen() && reason)
        *reason = connection.failure();
    return connection.isOpen();
}

bool isWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace Session
