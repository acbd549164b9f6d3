#include "Platform/X11/X11Atoms.h"

#include <QByteArray>

#include <cstdlib>
#include <cstring>

namespace X11Atoms {

xcb_atom_t intern(xcb_connection_t* connection, const char* name)
{
    auto* reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

xcb_window_t selectionOwner(xcb_connection_t* connection, const char* selection)
{
    const xcb_atom_t atom = intern(connection, selection);
    if (atom == XCB_ATOM_NONE)
        return XCB_WINDOW_NONE;
    auto* reply = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    return owner;
}

bool compositorRunning(xcb_connection_t* connection, int screenNumber)
{
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
    return selectionOwner(connection, name.constData()) != XCB_WINDOW_NONE;
}

} // namespace X11Atoms
