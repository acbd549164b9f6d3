/*
 * Opens the display and turns connection failures into ScreenErrors, except in hasExtension, which
 * answers false.
 */
#include "Platform/Screen/X11Display.h"

#include "Platform/Screen/ScreenError.h"

namespace Screen::X11 {

::X11::Connection openDisplay()
{
    // Under XWayland both variables are set, and the connection is tried.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("DISPLAY"))
        throw ScreenError(ScreenError::streamDomain, ScreenError::userDeclined, QStringLiteral("Wayland session"));
    ::X11::Connection connection;
    if (!connection.isOpen() || !connection.screen())
        throw ScreenError(ScreenError::streamDomain, ScreenError::userDeclined, QStringLiteral("no X display"));
    return connection;
}

void checkOpen(const ::X11::Connection& connection)
{
    // With no xcb connection left to ask, the error code is 0.
    if (!connection.isOpen())
        throw ScreenError(ScreenError::xcbConnectionDomain,
            connection.get() ? xcb_connection_has_error(connection.get()) : 0, QStringLiteral("display connection lost"));
}

bool hasExtension(xcb_connection_t* connection, xcb_extension_t* extension)
{
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection, extension);
    // A missing extension still yields data, with present 0; null comes from a broken connection.
    return data && data->present;
}

} // namespace Screen::X11
