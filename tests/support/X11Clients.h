#pragma once

// What a second X client sees and does on the test session's desktop, beside the application under test.

#include "Platform/X11/X11Connection.h"
#include "support/TestEnvironment.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QStringList>

#include "Platform/X11/X11Atoms.h"

#include <xcb/xcb.h>

#include <algorithm>

namespace X11Clients {

/// Whether another client holds the keyboard, as an open menu or an armed overlay does.
inline bool keyboardIsGrabbed(const X11::Connection& c)
{
    // The probe grabs and lets go in one write, which the server handles in one go: a probe that held the keyboard
    // while this process waited for its turn on a busy machine would make the application's own grab fail. (Letting
    // go of a grab this client does not hold does nothing.)
    const auto grab = xcb_grab_keyboard(c, 0, c.root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    const auto reply = X11::reply(c, grab, xcb_grab_keyboard_reply);
    // A round trip: keys another client types next must not find the probe's grab still in place.
    X11::reply(c, xcb_get_input_focus(c), xcb_get_input_focus_reply);
    return reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
}

/// Whether the window manager manages `window`: in its window list, where the capture's window list and picker
/// find it.
inline bool isManaged(const X11::Connection& c, xcb_window_t window)
{
    const auto list = X11::reply(c,
        xcb_get_property(
            c, 0, c.root(), X11Atoms::intern(c, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 4096),
        xcb_get_property_reply);
    if (!list)
        return false;
    const auto* clients = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    const int count = xcb_get_property_value_length(list.get()) / int(sizeof(xcb_window_t));
    return std::find(clients, clients + count, window) != clients + count;
}

/// RandR monitors laid over the one screen for the life of this object, each as `xrandr --setmonitor` takes it
/// (name, geometry, output), in the order given.
class Monitors {
public:
    explicit Monitors(const QList<QStringList>& monitors)
    {
        ok = true;
        for (const QStringList& monitor : monitors) {
            ok = ok && QProcess::execute(QStringLiteral("xrandr"), QStringList { QStringLiteral("--setmonitor") } + monitor) == 0;
            m_names.append(monitor.value(0));
        }
    }
    ~Monitors()
    {
        for (const QString& name : m_names)
            QProcess::execute(QStringLiteral("xrandr"), { QStringLiteral("--delmonitor"), name });
        // Later tests expect Qt to see the one whole screen again.
        TestEnvironment::waitUntil([] {
            return QGuiApplication::screens().size() == 1
                && QGuiApplication::primaryScreen()->geometry() == QRect(0, 0, 1920, 1080);
        });
    }
    Monitors(const Monitors&) = delete;
    Monitors& operator=(const Monitors&) = delete;

    bool ok = false;

private:
    QStringList m_names;
};

} // namespace X11Clients
