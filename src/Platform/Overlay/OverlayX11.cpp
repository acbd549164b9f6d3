#include "Platform/Overlay/OverlayX11.h"

#include "Platform/X11/X11Atoms.h"

#include <QSocketNotifier>
#include <QThread>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace Overlay {

namespace {

xcb_screen_t* screenOf(xcb_connection_t* c, int number)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < number && it.rem; ++i)
        xcb_screen_next(&it);
    return it.data;
}

} // namespace

struct DesktopWatcher::Private {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t currentDesktop = 0;
    std::unique_ptr<QSocketNotifier> notifier;

    std::optional<quint32> read()
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, currentDesktop, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        std::optional<quint32> value;
        if (reply && reply->type == XCB_ATOM_CARDINAL && xcb_get_property_value_length(reply) >= 4) {
            quint32 v = 0;
            memcpy(&v, xcb_get_property_value(reply), 4);
            value = v;
        }
        std::free(reply);
        return value;
    }
};

DesktopWatcher::DesktopWatcher(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    int screenNumber = 0;
    d->c = xcb_connect(nullptr, &screenNumber);
    if (!d->c || xcb_connection_has_error(d->c)) {
        if (d->c)
            xcb_disconnect(d->c);
        d->c = nullptr;
        return;
    }
    d->root = screenOf(d->c, screenNumber)->root;
    d->currentDesktop = X11Atoms::intern(d->c, "_NET_CURRENT_DESKTOP");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(d->c, d->root, XCB_CW_EVENT_MASK, &mask);
    m_current = d->read();
    xcb_flush(d->c);
    d->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(d->c), QSocketNotifier::Read);
    connect(d->notifier.get(), &QSocketNotifier::activated, this, &DesktopWatcher::readEvents);
}

DesktopWatcher::~DesktopWatcher()
{
    d->notifier.reset();
    if (d->c)
        xcb_disconnect(d->c);
}

void DesktopWatcher::readEvents()
{
    bool touched = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(d->c)) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            touched = touched || notify->atom == d->currentDesktop;
        }
        std::free(event);
    }
    if (xcb_connection_has_error(d->c)) {
        d->notifier->setEnabled(false);
        return;
    }
    if (!touched)
        return;
    const std::optional<quint32> now = d->read();
    if (now != m_current) {
        m_current = now;
        Q_EMIT currentDesktopChanged();
    }
}

bool hasCompositor()
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    bool present = false;
    if (c && !xcb_connection_has_error(c))
        present = X11Atoms::compositorRunning(c, screenNumber);
    if (c)
        xcb_disconnect(c);
    return present;
}

bool grabKeyboard(QWindow* window)
{
    if (!window)
        return false;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (window->setKeyboardGrabEnabled(true))
            return true;
        QThread::msleep(10);
    }
    return false;
}

void releaseKeyboard(QWindow* window)
{
    if (window)
        window->setKeyboardGrabEnabled(false);
}

} // namespace Overlay
