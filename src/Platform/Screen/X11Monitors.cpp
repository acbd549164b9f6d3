#include "Platform/Screen/X11Monitors.h"

#include "Platform/Screen/ScreenError.h"
#include "Platform/Screen/X11Reply.h"

#include <xcb/randr.h>

namespace Screen {

QList<Monitor> queryMonitors(xcb_connection_t* connection, xcb_window_t root)
{
    QList<Monitor> monitors;
    auto reply = X11::reply(connection, xcb_randr_get_monitors(connection, root, 1), xcb_randr_get_monitors_reply);
    xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(reply.get());
    QList<xcb_get_atom_name_cookie_t> nameCookies;
    for (; it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* info = it.data;
        Monitor monitor;
        const int outputs = xcb_randr_monitor_info_outputs_length(info);
        monitor.displayID = outputs > 0 ? xcb_randr_monitor_info_outputs(info)[0] : info->name;
        monitor.nativeRect = QRect(info->x, info->y, info->width, info->height);
        monitor.primary = info->primary;
        nameCookies.append(xcb_get_atom_name(connection, info->name));
        monitors.append(monitor);
    }
    for (int i = 0; i < monitors.size(); ++i) {
        auto name = X11::optionalReply(connection, nameCookies[i], xcb_get_atom_name_reply);
        if (name)
            monitors[i].name = QString::fromUtf8(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
    }
    if (monitors.isEmpty()) {
        auto geometry = X11::reply(connection, xcb_get_geometry(connection, root), xcb_get_geometry_reply);
        monitors.append(Monitor { 0, QRect(0, 0, geometry->width, geometry->height), true, QString() });
    }
    return monitors;
}

} // namespace Screen
