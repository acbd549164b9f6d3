/*
 * Talks to the X server and the window manager over Qt's own connection about desktop and stacking
 * state, activation, click-through, frame opacity and desktop settings. The functions that take a
 * window give up when there is no connection, and flush after their requests, which xcb would
 * otherwise hold in its buffer. Click-through and opacity both walk the manager's frames around
 * the window. Opacity also stays registered in a native event filter, which answers later changes
 * to those frames.
 */
#include "Platform/Panels/FloatingWindows.h"

#include "Platform/X11/QtConnection.h"
#include "Platform/X11/X11Atoms.h"
#include "Platform/X11/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <QtEndian>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace Panels {
namespace {

    /// The windows a reparenting window manager has put around `window`, innermost first, up to the root's child.
    std::vector<xcb_window_t> framesAround(xcb_connection_t* c, xcb_window_t window)
    {
        // Climbs one parent per round trip and stops below the root. Window 5 inside 7 inside 9
        // inside the root gives {7, 9}; an unframed window gives an empty list. When a query
        // fails, the frames found so far are returned.
        std::vector<xcb_window_t> frames;
        for (xcb_window_t w = window;;) {
            const auto tree = X11::reply(c, xcb_query_tree(c, w), xcb_query_tree_reply);
            if (!tree || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
                return frames;
            w = tree->parent;
            frames.push_back(w);
        }
    }

    /// Keeps the opacity of our windows on the frames a window manager put around them. A manager that keeps an
    /// opacity of its own there (fluxbox) sets it again as the focus moves between windows; every such change is
    /// answered with ours.
    class FrameOpacities final : public QAbstractNativeEventFilter {
    public:
        static FrameOpacities& instance()
        {
            static FrameOpacities* kept = [] {
                auto* made = new FrameOpacities; // lives as long as the application's event dispatcher
                qGuiApp->installNativeEventFilter(made);
                return made;
            }();
            return *kept;
        }

        void keep(xcb_connection_t* c, QWindow* window, uint32_t value)
        {
            m_atom = X11Atoms::intern(c, "_NET_WM_WINDOW_OPACITY");
            // Forgets the frames recorded for this window earlier, since the manager may have
            // framed it anew, and drops entries whose window has been deleted.
            for (auto it = m_frames.begin(); it != m_frames.end();)
                it = it->second.window == window || !it->second.window ? m_frames.erase(it) : std::next(it);
            for (const xcb_window_t frame : framesAround(c, xcb_window_t(window->winId()))) {
                m_frames[frame] = Kept { QPointer<QWindow>(window), value };
                // Our own selection on the manager's window: its other clients' selections are theirs.
                const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                // Selected before the value is set, so that a change the manager makes right after
                // ours is reported.
                xcb_change_window_attributes(c, frame, XCB_CW_EVENT_MASK, &mask);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, frame, m_atom, XCB_ATOM_CARDINAL, 32, 1, &value);
            }
            xcb_flush(c);
        }

        bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
        {
            // The filter sees every native event of the application, so the cheap tests come first
            // and the server is asked only about the opacity of a kept frame. Returning false lets
            // Qt go on handling the event.
            if (type != "xcb_generic_event_t" || m_frames.empty())
                return false;
            const auto* event = static_cast<const xcb_generic_event_t*>(message);
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                return false;
            const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            const auto it = m_frames.find(change->window);
            if (it == m_frames.end() || change->atom != m_atom)
                return false;
            if (!it->second.window) {
                m_frames.erase(it);
                return false;
            }
            xcb_connection_t* c = X11::qtConnection();
            // A property event carries no value, so the property is read back. This waits for the
            // server and gives the value as it is now, which may be newer than the one that caused
            // the event.
            const auto now = X11::reply(
                c, xcb_get_property(c, 0, change->window, m_atom, XCB_ATOM_CARDINAL, 0, 1), xcb_get_property_reply);
            // Our own change comes back too: only another value is answered.
            const bool ours = now && xcb_get_property_value_length(now.get()) == 4
                && *static_cast<const uint32_t*>(xcb_get_property_value(now.get())) == it->second.value;
            // A deleted property, or one of another length, counts as not ours and is set again.
            // The event caused by our own write then finds an equal value, which ends the
            // exchange.
            if (!ours) {
                xcb_change_property(
                    c, XCB_PROP_MODE_REPLACE, change->window, m_atom, XCB_ATOM_CARDINAL, 32, 1, &it->second.value);
                xcb_flush(c);
            }
            return false;
        }

    private:
        struct Kept {
            QPointer<QWindow> window;
            uint32_t value = 0;
        };
        // Keyed by the frame, which is the window an event names; one QWindow has as many entries
        // as it has frames around it.
        std::map<xcb_window_t, Kept> m_frames;
        xcb_atom_t m_atom = XCB_ATOM_NONE;
    };

} // namespace

void prepareFloatingWindow(QWindow* window)
{
    xcb_connection_t* c = X11::qtConnection();
    if (!c || !window)
        return;
    // winId() creates the native window if there is none yet, so the properties can be in place
    // before the window is shown.
    const auto id = xcb_window_t(window->winId());
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, X11Atoms::intern(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32,
        1, &allDesktops);
    // Qt adds its own states (above, from the stays-on-top hint) to what is already there when it maps the window.
    const xcb_atom_t states[] = { X11Atoms::intern(c, "_NET_WM_STATE_ABOVE"),
        X11Atoms::intern(c, "_NET_WM_STATE_STICKY"), X11Atoms::intern(c, "_NET_WM_STATE_SKIP_TASKBAR"),
        X11Atoms::intern(c, "_NET_WM_STATE_SKIP_PAGER") };
    // Replaces the list as a whole: states put on the window earlier do not survive.
    xcb_change_property(
        c, XCB_PROP_MODE_REPLACE, id, X11Atoms::intern(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 4, states);
    xcb_flush(c);
}

void keepAbove(QWindow* window, bool above)
{
    xcb_connection_t* c = X11::qtConnection();
    // The handle is tested because winId() would otherwise create the native window as a side
    // effect.
    if (!c || !window || !window->handle())
        return;
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t state = X11Atoms::intern(c, "_NET_WM_STATE");
    const xcb_atom_t aboveAtom = X11Atoms::intern(c, "_NET_WM_STATE_ABOVE");
    const auto attributes = X11::reply(c, xcb_get_window_attributes(c, id), xcb_get_window_attributes_reply);
    if (!attributes)
        return;
    // Before mapping, the client writes the state list itself; afterwards the manager looks after
    // it and has to be asked. A window mapped inside an unmapped parent is unviewable rather than
    // unmapped, so it takes the message below.
    if (attributes->map_state == XCB_MAP_STATE_UNMAPPED) {
        // The manager reads the state when the window is mapped; Qt keeps what is there when it maps it.
        const auto current = X11::reply(
            c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 64), xcb_get_property_reply);
        std::vector<xcb_atom_t> states;
        if (current && current->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(current.get()));
            // The length is in bytes and an atom takes four: a value of 12 bytes gives three
            // states.
            states.assign(atoms, atoms + xcb_get_property_value_length(current.get()) / 4);
        }
        // Removed even when it is about to be added, so the atom appears once however often this
        // is called. The other states are written back as found.
        states.erase(std::remove(states.begin(), states.end(), aboveAtom), states.end());
        if (above)
            states.push_back(aboveAtom);
        xcb_change_property(
            c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, uint32_t(states.size()), states.data());
        xcb_flush(c);
        return;
    }
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = state;
    message.data.data32[0] = above ? 1 : 0; // _NET_WM_STATE_ADD or _REMOVE
    // Element 2 could name a second state to change; the zero from the initialiser says there is
    // none.
    message.data.data32[1] = aboveAtom;
    message.data.data32[3] = 1; // asked by an application
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The message goes to the root, where the manager has selected substructure redirection; this
    // mask is what delivers it there.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

bool activateAsUserAction(QWindow* window, quint32 userTime)
{
    xcb_connection_t* c = X11::qtConnection();
    // Zero means "current time" in X and says nothing about when the user acted, so it is refused.
    if (!c || !window || userTime == 0)
        return false;
    const auto id = xcb_window_t(window->winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t activeWindow = X11Atoms::intern(c, "_NET_ACTIVE_WINDOW");
    bool managerActivates = false;
    const auto supported = X11::reply(c,
        xcb_get_property(c, 0, root, X11Atoms::intern(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096),
        xcb_get_property_reply);
    // The manager's published list decides the way taken: if it is missing or lacks the atom, the
    // focus is set directly.
    if (supported && supported->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(supported.get()));
        const int count = xcb_get_property_value_length(supported.get()) / 4;
        managerActivates = std::find(atoms, atoms + count, activeWindow) != atoms + count;
    }
    // Sent on Qt's own connection, after the map request it made in show(): the manager handles the map first.
    if (managerActivates) {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = activeWindow;
        event.data.data32[0] = 1; // from an application
        event.data.data32[1] = userTime;
        event.data.data32[2] = XCB_WINDOW_NONE; // none of ours was active
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&event));
    } else {
        // The time matters here as well: the server ignores the request if the focus has changed
        // since `userTime`.
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, id, userTime);
    }
    xcb_flush(c);
    // True means that the request went out, not that the window has become active.
    return true;
}

void setPassesClicks(QWindow* window, bool passes)
{
    xcb_connection_t* c = X11::qtConnection();
    if (!c || !window)
        return;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
    if (!shape || !shape->present)
        return;
    const auto id = xcb_window_t(window->winId());
    std::vector<xcb_window_t> windows { id };
    // The frames are looked up at the time of the call, so a window framed later needs another
    // call.
    for (const xcb_window_t frame : framesAround(c, id))
        windows.push_back(frame);
    for (const xcb_window_t w : windows) {
        // Zero rectangles make an empty input region, so no point of the window takes the pointer.
        // The bounding shape is not touched, and the window looks the same.
        if (passes)
            xcb_shape_rectangles(
                c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0, 0, nullptr);
        else
            xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, w, 0, 0, XCB_PIXMAP_NONE); // the default again
    }
    xcb_flush(c);
}

void setFrameOpacity(QWindow* window, double opacity)
{
    xcb_connection_t* c = X11::qtConnection();
    if (!c || !window)
        return;
    // Scales 0 to 1 onto the full 32-bit range. Clamping comes first because a double outside that
    // range has no defined conversion: 0.5 gives 0x7FFFFFFF, and 1.7 is taken as 1 and gives
    // 0xFFFFFFFF.
    FrameOpacities::instance().keep(c, window, uint32_t(std::clamp(opacity, 0.0, 1.0) * 0xFFFFFFFFu));
}

bool compositorActive()
{
    xcb_connection_t* c = X11::qtConnection();
    if (!c)
        return false;
    return X11Atoms::compositorRunning(c, 0);
}

bool reduceMotionRequested()
{
    xcb_connection_t* c = X11::qtConnection();
    if (!c)
        return false;
    // The settings manager for screen 0 is whoever owns this selection, and the settings are a
    // property of the owner's window.
    const xcb_window_t owner = X11Atoms::selectionOwner(c, "_XSETTINGS_S0");
    if (owner == XCB_WINDOW_NONE)
        return false;
    const xcb_atom_t settingsAtom = X11Atoms::intern(c, "_XSETTINGS_SETTINGS");
    // The length counts 32-bit units, so up to 256 KB are fetched.
    const auto reply
        = X11::reply(c, xcb_get_property(c, 0, owner, settingsAtom, settingsAtom, 0, 1 << 16), xcb_get_property_reply);
    if (!reply)
        return false;
    const QByteArray data(static_cast<const char*>(xcb_get_property_value(reply.get())),
        xcb_get_property_value_length(reply.get()));

    // XSETTINGS: byte order, 3 pad, serial, count, then settings each padded to 4 bytes. Every read is bounds-checked:
    // the property belongs to another client.
    if (data.size() < 12)
        return false;
    const bool bigEndian = data[0] != 0;
    // Neither reader checks bounds itself; the caller makes sure the bytes are there.
    auto u16 = [&](qsizetype at) -> quint32 {
        const auto* p = reinterpret_cast<const uchar*>(data.constData() + at);
        return bigEndian ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
    };
    auto u32 = [&](qsizetype at) -> quint32 {
        const auto* p = reinterpret_cast<const uchar*>(data.constData() + at);
        return bigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
    };
    // Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
    auto pad4 = [](qsizetype n) { return (n + 3) & ~qsizetype(3); };
    const quint32 count = u32(8);
    qsizetype at = 12;
    // The count comes from the other client too; if it promises more entries than the data holds,
    // the check at the top of the loop ends the walk.
    for (quint32 i = 0; i < count; ++i) {
        if (at + 4 > data.size())
            return false;
        const int type = uchar(data[at]);
        const qsizetype nameLength = u16(at + 2);
        const qsizetype nameAt = at + 4;
        // For a 20-byte name in an entry at 12, the name starts at 16 and the value at 16 + 20 + 4
        // = 40.
        at = nameAt + pad4(nameLength) + 4; // name, then the last-change serial
        if (at > data.size())
            return false;
        const QByteArray name = data.mid(nameAt, nameLength);
        if (type == 0) { // integer
            if (at + 4 > data.size())
                return false;
            // The first match decides: 0 asks for reduced motion, another number does not. A
            // setting of this name with another type is skipped.
            if (name == "Gtk/EnableAnimations")
                return u32(at) == 0;
            at += 4;
        } else if (type == 1) { // string
            if (at + 4 > data.size())
                return false;
            // Skips the length field and the padded text: a string of 5 bytes moves on by 4 + 8 =
            // 12. If that leads past the end, the next turn's check catches it.
            at += 4 + pad4(qsizetype(u32(at)));
        } else if (type == 2) { // colour
            at += 8;
        } else {
            // The size of an unknown type's value is unknown, so the next entry cannot be found.
            return false;
        }
    }
    return false;
}

} // namespace Panels
