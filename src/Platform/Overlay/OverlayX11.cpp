/*
 * Watches the root window for desktop switches and helps overlay windows take the keyboard. The
 * watcher selects property events on its own connection, takes a first reading and lets a socket
 * notifier drive readEvents, which drains the queue, rereads the property and emits a signal when
 * the value differs. Grabs go through the QWindow, and flushRequests acts on Qt's connection.
 */
#include "Platform/Overlay/OverlayX11.h"

#include "Platform/X11/X11Atoms.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/QtConnection.h"

#include <QSocketNotifier>
#include <QThread>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstring>

namespace Overlay {

struct DesktopWatcher::Private {
    X11::Connection c;
    xcb_window_t root = 0;
    xcb_atom_t currentDesktop = 0;
    std::unique_ptr<QSocketNotifier> notifier;

    std::optional<quint32> read()
    {
        const auto reply
            = X11::reply(c, xcb_get_property(c, 0, root, currentDesktop, XCB_ATOM_CARDINAL, 0, 1), xcb_get_property_reply);
        std::optional<quint32> value;
        // A property that is not set comes back as a reply of type None without data, so type and
        // length are checked before four bytes are copied.
        if (reply && reply->type == XCB_ATOM_CARDINAL && xcb_get_property_value_length(reply.get()) >= 4) {
            quint32 v = 0;
            memcpy(&v, xcb_get_property_value(reply.get()), 4);
            value = v;
        }
        return value;
    }
};

DesktopWatcher::DesktopWatcher(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->root = d->c.root();
    if (d->root == XCB_WINDOW_NONE)
        return;
    d->currentDesktop = X11Atoms::intern(d->c, "_NET_CURRENT_DESKTOP");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(d->c, d->root, XCB_CW_EVENT_MASK, &mask);
    // Read after the event mask is selected: a later change then produces an event, while the
    // other order would leave a gap in which a switch goes unnoticed.
    m_current = d->read();
    xcb_flush(d->c);
    d->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(d->c), QSocketNotifier::Read);
    connect(d->notifier.get(), &QSocketNotifier::activated, this, &DesktopWatcher::readEvents);
}

DesktopWatcher::~DesktopWatcher()
{
    // The notifier watches the connection's descriptor, so it goes before the connection does.
    d->notifier.reset();
}

void DesktopWatcher::readEvents()
{
    bool touched = false;
    // One wake-up can stand for several events, so the queue is emptied; a batch of changes leads
    // to one read and at most one signal.
    while (const X11::Event event { xcb_poll_for_event(d->c) }) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            touched = touched || notify->atom == d->currentDesktop;
        }
    }
    if (xcb_connection_has_error(d->c)) {
        // A broken connection leaves its descriptor readable, and an enabled notifier would fire
        // over and over.
        d->notifier->setEnabled(false);
        return;
    }
    if (!touched)
        return;
    const std::optional<quint32> now = d->read();
    // Compares optionals, so the property appearing or vanishing counts too: 2 to none emits, 2 to
    // 2 does not.
    if (now != m_current) {
        m_current = now;
        Q_EMIT currentDesktopChanged();
    }
}

bool hasCompositor()
{
    const X11::Connection c;
    return c.isOpen() && X11Atoms::compositorRunning(c, c.screenNumber());
}

bool grabKeyboard(QWindow* window)
{
    if (!window)
        return false;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (window->setKeyboardGrabEnabled(true))
            return true;
        // Blocks the calling thread: ten failed attempts take at least 100 ms.
        QThread::msleep(10);
    }
    return false;
}

bool tryGrabKeyboard(QWindow* window)
{
    return window && window->setKeyboardGrabEnabled(true);
}

void releaseKeyboard(QWindow* window)
{
    if (window)
        window->setKeyboardGrabEnabled(false);
}

void flushRequests()
{
    if (xcb_connection_t* connection = X11::qtConnection())
        xcb_flush(connection);
}

} // namespace Overlay
