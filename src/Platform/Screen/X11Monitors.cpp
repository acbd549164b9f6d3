/*
 * Turns RandR's monitor list into Monitor values while keeping the waits on the server few. The
 * query goes out first and its reply is read later; names not in the caller's cache are requested
 * during the walk over the monitors and filled in afterwards.
 */
#include "Platform/Screen/X11Monitors.h"

#include "Platform/Screen/ScreenError.h"
#include "Platform/Screen/X11Reply.h"

namespace Screen {

xcb_randr_get_monitors_cookie_t requestMonitors(xcb_connection_t* connection, xcb_window_t root)
{
    // The 1 leaves out inactive monitors.
    return xcb_randr_get_monitors(connection, root, 1);
}

QList<Monitor> readMonitors(
    xcb_connection_t* connection, xcb_window_t root, xcb_randr_get_monitors_cookie_t cookie, AtomNames* names)
{
    QList<Monitor> monitors;
    auto reply = X11::reply(connection, cookie, xcb_randr_get_monitors_reply);
    xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(reply.get());
    struct PendingName {
        int index;
        xcb_atom_t atom;
        xcb_get_atom_name_cookie_t cookie;
    };
    // Each index is the list size before its monitor is appended: 0 for the first.
    QList<PendingName> pending;
    for (; it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* info = it.data;
        Monitor monitor;
        const int outputs = xcb_randr_monitor_info_outputs_length(info);
        // The first output's id serves as the display id; a monitor without outputs falls back to
        // its name atom.
        monitor.displayID = outputs > 0 ? xcb_randr_monitor_info_outputs(info)[0] : info->name;
        monitor.nativeRect = QRect(info->x, info->y, info->width, info->height);
        monitor.primary = info->primary;
        const auto known = names ? names->constFind(info->name) : AtomNames::const_iterator();
        if (names && known != names->cend())
            monitor.name = *known;
        else
            pending.append(PendingName { int(monitors.size()), info->name, xcb_get_atom_name(connection, info->name) });
        monitors.append(monitor);
    }
    for (const PendingName& p : pending) {
        auto name = X11::optionalReply(connection, p.cookie, xcb_get_atom_name_reply);
        // A name that cannot be read stays empty and is not cached, so a later call asks again.
        if (!name)
            continue;
        // The reply's bytes have no terminating zero, hence the length.
        monitors[p.index].name
            = QString::fromUtf8(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
        if (names)
            names->insert(p.atom, monitors[p.index].name);
    }
    if (monitors.isEmpty()) {
        auto geometry = X11::reply(connection, xcb_get_geometry(connection, root), xcb_get_geometry_reply);
        monitors.append(Monitor { 0, QRect(0, 0, geometry->width, geometry->height), true, QString() });
    }
    return monitors;
}

QList<Monitor> queryMonitors(xcb_connection_t* connection, xcb_window_t root)
{
    // Without a cache, every call asks for all names again.
    return readMonitors(connection, root, requestMonitors(connection, root));
}

} // namespace Screen
