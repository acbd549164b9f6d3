/*
 * Asks the X server about windows one request at a time, waiting for each reply, on the connection
 * and root taken from the Input base. No window state is kept between calls, and a window can
 * vanish between two requests, so a failed reply turns into an empty, false or zero answer. The
 * searches filter a fresh walk of the tree, while the property readers share one raw fetch and
 * decode its bytes. The settling checks build on these and compare the server's view with the
 * window manager's list or with Qt's geometry.
 */
#include "support/X11Desktop.h"

#include "Platform/X11/X11Atoms.h"
#include "support/X11Clients.h"

#include <cstring>

namespace X11Desktop {

QList<FoundWindow> Desktop::windows()
{
    QList<FoundWindow> result;
    walk(root, 0, result);
    return result;
}

std::optional<FoundWindow> Desktop::find(const std::function<bool(const FoundWindow&)>& matches)
{
    for (const FoundWindow& w : windows())
        if (matches(w))
            return w;
    return std::nullopt;
}

std::optional<FoundWindow> Desktop::titled(const QString& title)
{
    // An empty title matches the first window of the walk, since every name starts with it.
    return find([&](const FoundWindow& w) { return w.name.startsWith(title); });
}

bool Desktop::keyboardIsGrabbed() { return X11Clients::keyboardIsGrabbed(c); }

xcb_window_t Desktop::focus()
{
    const auto reply = X11::reply(c, xcb_get_input_focus(c), xcb_get_input_focus_reply);
    return reply ? reply->focus : xcb_window_t(XCB_NONE);
}

xcb_window_t Desktop::activeWindow()
{
    const QByteArray value = property(root, X11Atoms::intern(c, "_NET_ACTIVE_WINDOW"));
    // An unset property arrives as an empty array, so the size check comes before the four bytes
    // are read.
    return value.size() >= 4 ? *reinterpret_cast<const xcb_window_t*>(value.constData()) : xcb_window_t(XCB_NONE);
}

void Desktop::close(xcb_window_t window)
{
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = X11Atoms::intern(c, "WM_PROTOCOLS");
    message.data.data32[0] = X11Atoms::intern(c, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the message to the client that created the
    // window, whatever events it selected.
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    // No reply is awaited here, so without the flush the request could stay in the output buffer.
    xcb_flush(c);
}

bool Desktop::isViewable(xcb_window_t window)
{
    const auto attributes = X11::reply(c, xcb_get_window_attributes(c, window), xcb_get_window_attributes_reply);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

xcb_window_t Desktop::topLevel(xcb_window_t window)
{
    for (;;) {
        const auto tree = X11::reply(c, xcb_query_tree(c, window), xcb_query_tree_reply);
        // A failed query counts as having reached the root, which ends the loop with the last
        // window known; a vanished window therefore comes back as itself.
        const xcb_window_t parent = tree ? tree->parent : root;
        if (parent == root || parent == XCB_NONE)
            return window;
        window = parent;
    }
}

QRect Desktop::outline(xcb_window_t window)
{
    const auto geometry = X11::reply(c, xcb_get_geometry(c, window), xcb_get_geometry_reply);
    const auto origin = X11::reply(c, xcb_translate_coordinates(c, window, root, 0, 0), xcb_translate_coordinates_reply);
    if (!geometry || !origin)
        return {};
    const int border = geometry->border_width;
    // The server reports size and origin without the border. A 100x50 window with its inner origin
    // at (10, 20) and a border of 2 gives (8, 18), 104x54.
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height).adjusted(-border, -border, border, border);
}

bool Desktop::isSettled(xcb_window_t window)
{
    return isViewable(window) && topLevel(window) != window && X11Clients::isManaged(c, window);
}

bool Desktop::isSettledWhereQtPlacesIt(const QWidget& window)
{
    const QWidget* top = window.window();
    const xcb_window_t id = xcb_window_t(top->winId());
    // X pixels are compared with Qt's logical ones, so a match needs a scale factor of 1 as well
    // as a borderless window.
    return isSettled(id) && outline(id) == QRect(top->mapToGlobal(QPoint()), top->size());
}

std::optional<QPoint> Desktop::restingPosition(const QWidget& widget, int timeoutMs)
{
    const QWidget* window = widget.window();
    std::optional<QPoint> last;
    const bool rests = TestEnvironment::waitUntil(
        [&] {
            const auto reply = X11::reply(
                c, xcb_translate_coordinates(c, xcb_window_t(window->winId()), root, 0, 0), xcb_translate_coordinates_reply);
            if (!reply)
                return false;
            const QPoint now = QPoint(reply->dst_x, reply->dst_y) + widget.mapTo(window, QPoint());
            // An empty `last` equals no point, so the first look can't count as rest.
            const bool same = now == last;
            last = now;
            TestEnvironment::processEvents(50);
            return same;
        },
        timeoutMs);
    return rests ? last : std::nullopt;
}

qint64 Desktop::pid(xcb_window_t window)
{
    const QByteArray value = property(window, X11Atoms::intern(c, "_NET_WM_PID"));
    return value.size() >= 4 ? qint64(*reinterpret_cast<const quint32*>(value.constData())) : 0;
}

QByteArray Desktop::property(xcb_window_t window, xcb_atom_t atom)
{
    // The length counts 4-byte units: a value is cut after 4096 bytes.
    const auto reply
        = X11::reply(c, xcb_get_property(c, 0, window, atom, XCB_ATOM_ANY, 0, 1024), xcb_get_property_reply);
    if (!reply)
        return {};
    return QByteArray(
        static_cast<const char*>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()));
}

QList<quint32> Desktop::values(xcb_window_t window, const char* name)
{
    const QByteArray value = property(window, X11Atoms::intern(c, name));
    // The division drops an incomplete last value: 10 bytes give 2 values.
    QList<quint32> result(value.size() / qsizetype(sizeof(quint32)));
    std::memcpy(result.data(), value.constData(), size_t(result.size()) * sizeof(quint32));
    return result;
}

void Desktop::walk(xcb_window_t window, int depth, QList<FoundWindow>& out)
{
    const auto tree = X11::reply(c, xcb_query_tree(c, window), xcb_query_tree_reply);
    if (!tree)
        return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    const xcb_screen_t* screen = c.screen();
    const QRect screenArea(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    for (int i = 0; i < count; ++i) {
        const xcb_window_t child = children[i];
        const auto attributes = X11::reply(c, xcb_get_window_attributes(c, child), xcb_get_window_attributes_reply);
        // Skipping an unmapped child skips its subtree too, as nothing below it can be viewable.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        FoundWindow found;
        found.id = child;
        found.name = QString::fromUtf8(property(child, XCB_ATOM_WM_NAME));
        // WM_CLASS holds two NUL-terminated strings, so "foo\0Bar\0" yields "foo"; an unset one
        // yields an empty name.
        found.instance = QString::fromLatin1(property(child, XCB_ATOM_WM_CLASS).split('\0').value(0));
        found.depth = depth;
        found.topLevel = depth <= 1;
        found.overrideRedirect = attributes->override_redirect;
        const auto geometry = X11::reply(c, xcb_get_geometry(c, child), xcb_get_geometry_reply);
        const auto origin
            = X11::reply(c, xcb_translate_coordinates(c, child, root, 0, 0), xcb_translate_coordinates_reply);
        if (geometry && origin)
            found.frame = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        // A frame left empty by a failed reply intersects nothing and is dropped here as well.
        // Descendants go with it, because a parent clips its children.
        if (!found.frame.intersects(screenArea))
            continue;
        out.append(found);
        walk(child, depth + 1, out);
    }
}

} // namespace X11Desktop
