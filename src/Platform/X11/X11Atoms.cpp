/*
 * Turns names into atoms and finds selection owners with blocking round trips, where the
 * compositor test builds on the owner lookup and that on intern(), so a failure at any step ends
 * as "none" or false.
 */
#include "Platform/X11/X11Atoms.h"

#include "Platform/X11/X11Connection.h"

#include <QByteArray>

#include <cstring>

namespace X11Atoms {

xcb_atom_t intern(xcb_connection_t* connection, const char* name)
{
    const auto answer = X11::reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), xcb_intern_atom_reply);
    return answer ? answer->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t selectionOwner(xcb_connection_t* connection, const char* selection)
{
    const xcb_atom_t atom = intern(connection, selection);
    if (atom == XCB_ATOM_NONE)
        return XCB_WINDOW_NONE;
    const auto answer
        = X11::reply(connection, xcb_get_selection_owner(connection, atom), xcb_get_selection_owner_reply);
    return answer ? answer->owner : xcb_window_t(XCB_WINDOW_NONE);
}

bool compositorRunning(xcb_connection_t* connection, int screenNumber)
{
    // Each screen has its own selection: screen 0 asks for _NET_WM_CM_S0.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
    return selectionOwner(connection, name.constData()) != XCB_WINDOW_NONE;
}

} // namespace X11Atoms
