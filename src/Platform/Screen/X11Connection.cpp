/*
 * Opens an X connection that lives as long as its object and finds the screen that $DISPLAY names.
 * Code that sends requests through it can call check to turn a connection broken since into a
 * ScreenError.
 */
#include "Platform/Screen/X11Connection.h"

#include "Platform/Screen/ScreenError.h"

#include <QtGlobal>

namespace Screen::X11 {

Connection::Connection()
{
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("DISPLAY"))
        throw ScreenError(ScreenError::streamDomain, ScreenError::userDeclined, QStringLiteral("Wayland session"));
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        // xcb_connect returns an object even on failure, and the destructor does not run after a
        // throw from here, so it is released now.
        xcb_disconnect(connection);
        throw ScreenError(ScreenError::streamDomain, ScreenError::userDeclined, QStringLiteral("no X display"));
    }
    m_connection = connection;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // A $DISPLAY of :0.1 gives screenNumber 1: one step on from the first screen.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    m_screen = it.data;
}

Connection::~Connection()
{
    xcb_disconnect(m_connection);
}

void Connection::check() const
{
    if (const int error = xcb_connection_has_error(m_connection))
        throw ScreenError(ScreenError::xcbConnectionDomain, error, QStringLiteral("display connection lost"));
}

const xcb_query_extension_reply_t* Connection::extension(xcb_extension_t* extension) const
{
    return xcb_get_extension_data(m_connection, extension);
}

bool Connection::has(xcb_extension_t* extension) const
{
    const xcb_query_extension_reply_t* data = this->extension(extension);
    return data && data->present;
}

} // namespace Screen::X11
