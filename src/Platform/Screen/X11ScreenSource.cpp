#include "Platform/Screen/ScreenSource.h"

#include "Platform/Screen/ScreenError.h"
#include "Platform/Screen/WindowList.h"
#include "Platform/Screen/X11Monitors.h"
#include "Platform/Screen/X11Reconstruction.h"
#include "Platform/Screen/X11Reply.h"
#include "Platform/SystemLog/SystemLog.h"
#include "Platform/X11/QtConnection.h"
#include "Platform/X11/X11ClientProcess.h"

#include <xcb/res.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QHash>
#include <QSet>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace Screen {

namespace {

const SystemLog::Logger& log()
{
    static const SystemLog::Logger logger(QStringLiteral(VANTORELLE_BUNDLE_ID), QStringLiteral("capture"));
    return logger;
}

/// Depth 24 leaves the top byte of each grabbed pixel undefined (0 on most servers). Format_RGB32 promises 0xFF
/// there, and Qt's smooth scaling and blending read the byte as alpha: a grab handed on with 0 shows as nothing once
/// scaled. Copies `count` pixels from `source` to `target` (which may be the same memory) with that byte set.
void copyGrabbedPixelsOpaque(uint32_t* target, const uint32_t* source, size_t count)
{
    // Four pixels at a time: the plain loop, which may run in place, stays one pixel per step at -O2, and a
    // display's worth took over a millisecond of every capture.
    using Quad = uint32_t __attribute__((vector_size(16)));
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Quad quad;
        std::memcpy(&quad, source + i, sizeof quad);
        quad |= 0xff000000u;
        std::memcpy(target + i, &quad, sizeof quad);
    }
    for (; i < count; ++i)
        target[i] = source[i] | 0xff000000u;
}

/// One shared-memory segment the X server writes grabs into. A QImage made on it keeps it alive; the pool only
/// reuses a segment that no image holds any more, so a handed-out image never changes under its owner.
struct ShmSegment {
    int shmid = -1;
    void* address = nullptr;
    size_t size = 0;
    xcb_shm_seg_t seg = 0;
    /// How much of the segment this process has mapped page by page already.
    size_t mapped = 0;

    /// Maps the first `bytes` of the segment into this process in one call rather than one fault per page, which
    /// on some machines (virtual ones above all) took longer than the rest of the first capture together. Only
    /// what was never mapped: the call walks every page it is given, present or not, and costs a millisecond and
    /// more for a display. Only an optimisation: older kernels refuse it.
    void mapPages(size_t bytes)
    {
        if (bytes <= mapped)
            return;
        (void)::madvise(address, bytes, MADV_POPULATE_WRITE);
        mapped = bytes;
    }

    ~ShmSegment()
    {
        if (address)
            shmdt(address);
    }
};

enum AtomIndex {
    NET_SUPPORTING_WM_CHECK,
    NET_CLIENT_LIST_STACKING,
    NET_WM_PID,
    NET_WM_NAME,
    UTF8_STRING,
    NET_WM_WINDOW_TYPE,
    NET_WM_STATE,
    NET_WM_WINDOW_OPACITY,
    NET_WM_STATE_HIDDEN,
    NET_WM_STATE_ABOVE,
    NET_WM_STATE_BELOW,
    TYPE_DESKTOP,
    TYPE_DOCK,
    TYPE_TOOLBAR,
    TYPE_MENU,
    TYPE_UTILITY,
    TYPE_SPLASH,
    TYPE_DIALOG,
    TYPE_DROPDOWN_MENU,
    TYPE_POPUP_MENU,
    TYPE_TOOLTIP,
    TYPE_NOTIFICATION,
    TYPE_COMBO,
    TYPE_DND,
    TYPE_NORMAL,
    ATOM_COUNT
};

const char* const atomNames[ATOM_COUNT] = {
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_WM_PID",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_STATE",
    "_NET_WM_WINDOW_OPACITY",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_STATE_BELOW",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_DND",
    "_NET_WM_WINDOW_TYPE_NORMAL",
};

template <typename T>
QList<T> propertyValues(const xcb_get_property_reply_t* reply)
{
    QList<T> values;
    if (!reply || reply->format != sizeof(T) * 8)
        return values;
    const int count = xcb_get_property_value_length(reply) / int(sizeof(T));
    const T* data = static_cast<const T*>(xcb_get_property_value(reply));
    values.reserve(count);
    for (int i = 0; i < count; ++i)
        values.append(data[i]);
    return values;
}

QByteArray propertyBytes(const xcb_get_property_reply_t* reply)
{
    if (!reply || reply->format != 8)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
}

/// A window list longer than this is cut to its front part: a desktop has a few hundred windows at most, and a
/// client that floods the list must not make each capture ask about tens of thousands of windows.
constexpr int maximumWindows = 512;
/// How long the window queries of one capture may take; windows not read by then are left out of it.
constexpr int windowQueryBudgetMs = 1000;

/// The ids one X client may give its resources. A window's id says which client made it, and no other client can
/// make one in that range: unlike a window property, nobody can claim it.
struct ClientRange {
    uint32_t base = 0;
    uint32_t mask = 0;
    bool contains(uint32_t id) const { return mask != 0 && (id & ~mask) == base; }
};

/// The range of the connection through which this app's Qt makes all of its windows.
ClientRange qtClientRange()
{
    xcb_connection_t* connection = ::X11::qtConnection();
    if (!connection)
        return {};
    const xcb_setup_t* setup = xcb_get_setup(connection);
    return { setup->resource_id_base, setup->resource_id_mask };
}

/// The window list with each window once, in its first place, and cut at maximumWindows (said in the log).
QList<xcb_window_t> distinctWindows(const QList<xcb_window_t>& windows)
{
    QList<xcb_window_t> distinct;
    QSet<xcb_window_t> seen;
    for (xcb_window_t window : windows) {
        if (window == XCB_NONE || seen.contains(window))
            continue;
        if (distinct.size() == maximumWindows) {
            log().notice(QStringLiteral("The window list holds %1 entries and more than %2 different windows: only the "
                                        "front %2 are looked at")
                             .arg(windows.size())
                             .arg(maximumWindows));
            break;
        }
        seen.insert(window);
        distinct.append(window);
    }
    return distinct;
}

class X11ScreenSource final : public ScreenSource {
public:
    explicit X11ScreenSource(ClientRange own)
        : m_own(own)
        , m_ownProcess(qint32(::getpid()))
    {
    }

    ~X11ScreenSource() override
    {
        if (m_connection) {
            for (const auto& segment : m_segments)
                xcb_shm_detach(m_connection, segment->seg);
        }
    }

    ShareableContent shareableContent(bool frames) override
    {
        connect();
        // The monitor query, the root's size and the stacking list go out together: one round trip for all.
        // The root grows and shrinks with the monitors (a screen plugged in), so its size is read each time.
        const auto monitors = requestMonitors(m_connection, m_root);
        const auto rootGeometry = xcb_get_geometry(m_connection, m_root);
        const StackRequest stack = requestStack();
        ShareableContent content;
        try {
            content.displays = readMonitors(m_connection, m_root, monitors, &m_monitorNames);
        } catch (...) {
            xcb_discard_reply(m_connection, rootGeometry.sequence);
            discard(stack);
            throw;
        }
        if (auto geometry = X11::optionalReply(m_connection, rootGeometry, xcb_get_geometry_reply))
            m_rootRect = QRect(0, 0, geometry->width, geometry->height);
        content.windows = windows(readStack(stack), true, frames);
        return content;
    }

    QList<WindowEntry> windowList() override
    {
        connect();
        return windows(readStack(requestStack()), false, true);
    }

    QImage grab(const QRect& requested) override
    {
        connect();
        const QRect rect = requested.intersected(m_rootRect);
        if (rect.isEmpty())
            throw ScreenError(ScreenError::streamDomain, 0, QStringLiteral("nothing of the area is on the screen"));
        return grabFrom(m_root, rect);
    }

    void prepareGrab(const QRect& requested) override
    {
        connect();
        const QRect rect = requested.intersected(m_rootRect);
        if (rect.isEmpty() || !m_useShm)
            return;
        try {
            // A grab whose image is dropped at once: its segment stays in the pool, mapped and written.
            (void)grabShm(m_root, rect);
        } catch (const ScreenError& error) {
            if (error.domain() == ScreenError::xcbConnectionDomain)
                throw;
            // The first real grab finds out again, and falls back to plain image requests.
        }
    }

    std::optional<QImage> grabWithout(const QRect& requested, const QList<quint32>& windows) override
    {
        connect();
        if (!m_reconstruction->isAvailable())
            return std::nullopt;
        const QRect rect = requested.intersected(m_rootRect);
        const QList<quint32> frames = rect.isEmpty() ? QList<quint32>() : framesOver(windows, rect);
        const xcb_drawable_t composed
            = frames.isEmpty() ? XCB_NONE : m_reconstruction->compose(rect, QSet<xcb_window_t>(frames.begin(), frames.end()));
        if (composed == XCB_NONE)
            return grab(requested);
        return grabFrom(composed, QRect(QPoint(0, 0), rect.size()));
    }

    QList<quint32> hide(const QList<quint32>& windows, const QRect& area) override
    {
        connect();
        const QList<quint32> frames = framesOver(windows, area);
        for (quint32 frame : frames)
            xcb_unmap_window(m_connection, frame);
        sync();
        return frames;
    }

    /// The top-level frames of those of `windows` that are shown over `area`.
    QList<quint32> framesOver(const QList<quint32>& windows, const QRect& area)
    {
        QList<quint32> frames;
        QSet<xcb_window_t> managed;
        for (quint32 window : windows) {
            const xcb_window_t frame = topLevel(window);
            if (!frame || frames.contains(frame))
                continue;
            // Below the root sits either the window itself or the frame the window manager made for it. Anything
            // else holds it as a part of its own, as a panel holds an embedded tray icon: not ours to take away.
            if (frame != window) {
                if (managed.isEmpty())
                    managed = managedClients();
                if (!managed.contains(xcb_window_t(window)))
                    continue;
            }
            auto attributes
                = X11::optionalReply(m_connection, xcb_get_window_attributes(m_connection, frame), xcb_get_window_attributes_reply);
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            auto geometry = X11::optionalReply(m_connection, xcb_get_geometry(m_connection, frame), xcb_get_geometry_reply);
            const int border = geometry ? geometry->border_width : 0;
            if (!geometry
                || !QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border)
                        .intersects(area))
                continue;
            frames.append(frame);
        }
        return frames;
    }

    /// The windows the window manager manages (framed or not), from its stacking list.
    QSet<xcb_window_t> managedClients()
    {
        auto reply = X11::optionalReply(m_connection,
            xcb_get_property(m_connection, 0, m_root, m_atoms[NET_CLIENT_LIST_STACKING], XCB_ATOM_WINDOW, 0, 65536),
            xcb_get_property_reply);
        const QList<xcb_window_t> windows = propertyValues<xcb_window_t>(reply.get());
        return QSet<xcb_window_t>(windows.begin(), windows.end());
    }

    void restore(const QList<quint32>& frames) override
    {
        if (!m_connection || xcb_connection_has_error(m_connection))
            return;
        for (quint32 frame : frames) {
            // Mapping a child of the root goes to the window manager as a request, which would make it take the
            // frame for a new client; marked override-redirect for the moment, the frame is simply shown again.
            auto attributes = X11::optionalReply(
                m_connection, xcb_get_window_attributes(m_connection, frame), xcb_get_window_attributes_reply);
            if (!attributes)
                continue;
            const uint32_t on = 1;
            const uint32_t was = attributes->override_redirect;
            if (!was)
                xcb_change_window_attributes(m_connection, frame, XCB_CW_OVERRIDE_REDIRECT, &on);
            xcb_map_window(m_connection, frame);
            if (!was)
                xcb_change_window_attributes(m_connection, frame, XCB_CW_OVERRIDE_REDIRECT, &was);
        }
        try {
            sync();
        } catch (const ScreenError&) {
        }
    }

private:
    void connect()
    {
        if (m_connection) {
            if (const int error = xcb_connection_has_error(m_connection))
                throw ScreenError(ScreenError::xcbConnectionDomain, error, QStringLiteral("display connection lost"));
            return;
        }
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("DISPLAY"))
            throw ScreenError(ScreenError::streamDomain, ScreenError::userDeclined, QStringLiteral("Wayland session"));
        ::X11::Connection connection;
        if (!connection.screen())
            throw ScreenError(ScreenError::streamDomain, ScreenError::userDeclined, QStringLiteral("no X display"));
        m_owned.emplace(std::move(connection));
        m_connection = m_owned->get();
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const xcb_screen_t* screen = m_owned->screen();
        m_root = screen->root;
        m_rootRect = QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
        m_depth = screen->root_depth;
        m_lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
        for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
            if (f.data->depth == m_depth)
                m_bitsPerPixel = f.data->bits_per_pixel;
        }
        if (m_bitsPerPixel != 32 || (m_depth != 24 && m_depth != 32) || !m_lsbFirst) {
            throw ScreenError(ScreenError::streamDomain, 1,
                QStringLiteral("unsupported screen format (depth %1, %2 bits per pixel)").arg(m_depth).arg(m_bitsPerPixel));
        }

        xcb_intern_atom_cookie_t cookies[ATOM_COUNT];
        for (int i = 0; i < ATOM_COUNT; ++i)
            cookies[i] = xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(atomNames[i])), atomNames[i]);
        for (int i = 0; i < ATOM_COUNT; ++i) {
            auto reply = X11::reply(m_connection, cookies[i], xcb_intern_atom_reply, "intern atom");
            m_atoms[i] = reply->atom;
        }

        // Made with the connection, well before the first grab that needs it: the windows' own pictures are kept
        // from then on, so what lies under ours is ready when a capture leaves ours out.
        m_reconstruction = std::make_unique<X11::Reconstruction>(*m_owned);
        if (!m_reconstruction->isAvailable())
            log().notice(QStringLiteral("Without the Composite and Render extensions, our own windows are taken off "
                                        "the screen for a moment when a capture leaves them out"));

        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(m_connection, &xcb_shm_id);
        m_useShm = shm && shm->present;
        const xcb_query_extension_reply_t* res = xcb_get_extension_data(m_connection, &xcb_res_id);
        m_hasRes = res && res->present;
    }

    void sync()
    {
        X11::reply(m_connection, xcb_get_input_focus(m_connection), xcb_get_input_focus_reply, "sync");
        // Nobody reads this connection's events: errors of requests sent without a check (a window that vanished
        // meanwhile) would otherwise pile up in its queue for the life of the app.
        while (::X11::Event(xcb_poll_for_queued_event(m_connection))) { }
    }

    std::shared_ptr<ShmSegment> segmentFor(size_t size)
    {
        for (const auto& segment : m_segments) {
            if (segment.use_count() == 1 && segment->size >= size)
                return segment;
        }
        // Drop segments no image holds any more before making a bigger one; keep a few for images still held.
        for (auto it = m_segments.begin(); it != m_segments.end();) {
            if (it->use_count() == 1) {
                xcb_shm_detach(m_connection, (*it)->seg);
                it = m_segments.erase(it);
            } else {
                ++it;
            }
        }
        auto segment = std::make_shared<ShmSegment>();
        segment->shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (segment->shmid < 0)
            throw ScreenError(ScreenError::streamDomain, errno, QStringLiteral("shmget"));
        segment->address = shmat(segment->shmid, nullptr, 0);
        if (segment->address == reinterpret_cast<void*>(-1)) {
            segment->address = nullptr;
            shmctl(segment->shmid, IPC_RMID, nullptr);
            throw ScreenError(ScreenError::streamDomain, errno, QStringLiteral("shmat"));
        }
        segment->size = size;
        segment->seg = xcb_generate_id(m_connection);
        const auto cookie = xcb_shm_attach_checked(m_connection, segment->seg, segment->shmid, 0);
        xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
        // Marked for removal at once: the segment disappears with the last process that has it attached.
        shmctl(segment->shmid, IPC_RMID, nullptr);
        if (error)
            X11::throwFor(m_connection, error, "shm attach");
        m_segments.push_back(segment);
        return segment;
    }

    /// `rect` of `drawable` (the root, or a picture of it), in its own pixels.
    QImage grabFrom(xcb_drawable_t drawable, const QRect& rect)
    {
        if (m_useShm) {
            try {
                return grabShm(drawable, rect);
            } catch (const ScreenError& error) {
                // A remote display or a server that refuses the segment: plain GetImage from now on.
                if (error.domain() == ScreenError::xcbConnectionDomain)
                    throw;
                log().notice(QStringLiteral("Shared-memory grabs failed (%1); using plain image requests")
                                 .arg(QString::fromUtf8(error.what())));
                m_useShm = false;
            }
        }
        return grabPlain(drawable, rect);
    }

    /// `rect` of `drawable` written by the server into a pooled segment, not read here yet.
    std::shared_ptr<ShmSegment> shmGetImage(xcb_drawable_t drawable, const QRect& rect)
    {
        const size_t size = size_t(rect.width()) * 4 * size_t(rect.height());
        auto segment = segmentFor(size);
        auto reply = X11::reply(m_connection,
            xcb_shm_get_image(m_connection, drawable, int16_t(rect.x()), int16_t(rect.y()), uint16_t(rect.width()),
                uint16_t(rect.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment->seg, 0),
            xcb_shm_get_image_reply, "shm get image");
        if (reply->size < size)
            throw ScreenError(ScreenError::streamDomain, 2, QStringLiteral("short image"));
        return segment;
    }

    QImage grabShm(xcb_drawable_t drawable, const QRect& rect)
    {
        const size_t stride = size_t(rect.width()) * 4;
        const size_t size = stride * size_t(rect.height());
        auto segment = shmGetImage(drawable, rect);
        auto* pixels = static_cast<uint32_t*>(segment->address);
        segment->mapPages(size);
        copyGrabbedPixelsOpaque(pixels, pixels, size / 4);
        auto* holder = new std::shared_ptr<ShmSegment>(segment);
        return QImage(
            static_cast<uchar*>(segment->address), rect.width(), rect.height(), qsizetype(stride), QImage::Format_RGB32,
            [](void* info) { delete static_cast<std::shared_ptr<ShmSegment>*>(info); }, holder);
    }

    QImage grabPlain(xcb_drawable_t drawable, const QRect& rect)
    {
        QImage image(rect.size(), QImage::Format_RGB32);
        if (image.isNull())
            throw ScreenError(ScreenError::streamDomain, 3, QStringLiteral("out of memory"));
        // GetImage replies are bounded by the request size limit: fetch in bands of rows.
        const int maxBytes = 4 * 1024 * 1024;
        const int bandRows = std::max(1, maxBytes / (rect.width() * 4));
        for (int top = 0; top < rect.height(); top += bandRows) {
            const int rows = std::min(bandRows, rect.height() - top);
            auto reply = X11::reply(m_connection,
                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(rect.x()),
                    int16_t(rect.y() + top), uint16_t(rect.width()), uint16_t(rows), ~0u),
                xcb_get_image_reply, "get image");
            const int length = xcb_get_image_data_length(reply.get());
            if (length < rect.width() * 4 * rows)
                throw ScreenError(ScreenError::streamDomain, 2, QStringLiteral("short image"));
            const uint8_t* data = xcb_get_image_data(reply.get());
            for (int row = 0; row < rows; ++row)
                copyGrabbedPixelsOpaque(reinterpret_cast<uint32_t*>(image.scanLine(top + row)),
                    reinterpret_cast<const uint32_t*>(data) + size_t(row) * size_t(rect.width()), size_t(rect.width()));
        }
        return image;
    }

    xcb_window_t topLevel(xcb_window_t window)
    {
        for (int depth = 0; depth < 32; ++depth) {
            auto tree = X11::optionalReply(m_connection, xcb_query_tree(m_connection, window), xcb_query_tree_reply);
            if (!tree)
                return 0;
            if (tree->parent == m_root || tree->parent == XCB_NONE)
                return window;
            window = tree->parent;
        }
        return 0;
    }

    xcb_get_property_cookie_t property(xcb_window_t window, xcb_atom_t atom, xcb_atom_t type, uint32_t length = 64)
    {
        return xcb_get_property(m_connection, 0, window, atom, type, 0, length);
    }

    struct StackRequest {
        xcb_get_property_cookie_t check;
        xcb_get_property_cookie_t list;
    };
    struct Stack {
        QList<xcb_window_t> windows; // front to back
        bool managed = false;
    };

    /// Both properties are asked at once; the list only counts when a window manager says it is there.
    StackRequest requestStack()
    {
        return StackRequest { property(m_root, m_atoms[NET_SUPPORTING_WM_CHECK], XCB_ATOM_WINDOW, 1),
            property(m_root, m_atoms[NET_CLIENT_LIST_STACKING], XCB_ATOM_WINDOW, 65536) };
    }

    void discard(const StackRequest& request)
    {
        xcb_discard_reply(m_connection, request.check.sequence);
        xcb_discard_reply(m_connection, request.list.sequence);
    }

    Stack readStack(const StackRequest& request)
    {
        X11::Reply<xcb_get_property_reply_t> check;
        try {
            check = X11::optionalReply(m_connection, request.check, xcb_get_property_reply);
        } catch (...) {
            xcb_discard_reply(m_connection, request.list.sequence);
            throw;
        }
        auto list = X11::optionalReply(m_connection, request.list, xcb_get_property_reply);
        const auto supporting = propertyValues<uint32_t>(check.get());
        if (!supporting.isEmpty() && list && list->type != XCB_NONE) {
            QList<xcb_window_t> windows = propertyValues<uint32_t>(list.get());
            std::reverse(windows.begin(), windows.end());
            return Stack { distinctWindows(windows), true };
        }
        // No window manager: the root's children are the top-level windows, bottom to top.
        auto tree = X11::reply(m_connection, xcb_query_tree(m_connection, m_root), xcb_query_tree_reply, "query tree");
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        QList<xcb_window_t> windows(children, children + xcb_query_tree_children_length(tree.get()));
        std::reverse(windows.begin(), windows.end());
        return Stack { distinctWindows(windows), false };
    }

    int layerFor(const QList<uint32_t>& types, const QList<uint32_t>& states, bool overrideRedirect, bool& isDesktop) const
    {
        isDesktop = false;
        for (uint32_t type : types) {
            if (type == m_atoms[TYPE_DESKTOP]) {
                isDesktop = true;
                return WindowLayer::desktopIcon;
            }
            if (type == m_atoms[TYPE_DOCK])
                return WindowLayer::dock;
            if (type == m_atoms[TYPE_NOTIFICATION])
                return WindowLayer::notification;
            if (type == m_atoms[TYPE_DROPDOWN_MENU] || type == m_atoms[TYPE_POPUP_MENU] || type == m_atoms[TYPE_COMBO]
                || type == m_atoms[TYPE_DND])
                return WindowLayer::popUpMenu;
            if (type == m_atoms[TYPE_TOOLTIP])
                return WindowLayer::tooltip;
            if (type == m_atoms[TYPE_NORMAL] || type == m_atoms[TYPE_DIALOG] || type == m_atoms[TYPE_UTILITY]
                || type == m_atoms[TYPE_TOOLBAR] || type == m_atoms[TYPE_MENU] || type == m_atoms[TYPE_SPLASH])
                break;
        }
        if (types.isEmpty() && overrideRedirect)
            return WindowLayer::popUpMenu;
        if (states.contains(m_atoms[NET_WM_STATE_ABOVE]))
            return WindowLayer::floating;
        return WindowLayer::normal;
    }

    QList<WindowEntry> windows(const Stack& stacking, bool includeDesktop, bool frames)
    {
        const QDeadlineTimer deadline(windowQueryBudgetMs);
        const bool managed = stacking.managed;
        const QList<xcb_window_t>& stack = stacking.windows;
        // First only whether each window is shown, in one round trip; the properties are asked of the windows on
        // screen alone, so windows that are hidden or do not exist cost one request each.
        QList<xcb_get_window_attributes_cookie_t> attributeCookies;
        attributeCookies.reserve(stack.size());
        for (xcb_window_t window : stack)
            attributeCookies.append(xcb_get_window_attributes(m_connection, window));
        struct Shown {
            xcb_window_t window;
            bool overrideRedirect;
        };
        QList<Shown> shown;
        for (int i = 0; i < stack.size(); ++i) {
            if (deadline.hasExpired()) {
                for (int j = i; j < stack.size(); ++j)
                    xcb_discard_reply(m_connection, attributeCookies[j].sequence);
                noteBudgetSpent(stack.size() - i, stack.size());
                break;
            }
            auto attributes = X11::optionalReply(m_connection, attributeCookies[i], xcb_get_window_attributes_reply);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE
                && attributes->_class != XCB_WINDOW_CLASS_INPUT_ONLY)
                shown.append(Shown { stack[i], bool(attributes->override_redirect) });
        }

        struct Pending {
            xcb_get_property_cookie_t pid, netName, name, type, state, opacity, wmClass;
            // The server's own word on which process made the window, where it knows it.
            std::optional<xcb_res_query_client_ids_cookie_t> client;
        };
        QList<Pending> pending;
        pending.reserve(shown.size());
        // Every request goes out before the first reply is read: one round trip for the whole list.
        for (const Shown& window : shown) {
            pending.append(Pending {
                property(window.window, m_atoms[NET_WM_PID], XCB_ATOM_CARDINAL, 1),
                property(window.window, m_atoms[NET_WM_NAME], m_atoms[UTF8_STRING], 1024),
                property(window.window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 1024),
                property(window.window, m_atoms[NET_WM_WINDOW_TYPE], XCB_ATOM_ATOM, 32),
                property(window.window, m_atoms[NET_WM_STATE], XCB_ATOM_ATOM, 32),
                property(window.window, m_atoms[NET_WM_WINDOW_OPACITY], XCB_ATOM_CARDINAL, 1),
                property(window.window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256),
                clientRequest(window.window),
            });
        }
        QList<WindowEntry> entries;
        for (int i = 0; i < shown.size(); ++i) {
            const Pending& p = pending[i];
            if (deadline.hasExpired()) {
                for (int j = i; j < shown.size(); ++j)
                    discard(pending[j]);
                noteBudgetSpent(shown.size() - i, stack.size());
                break;
            }
            auto pid = X11::optionalReply(m_connection, p.pid, xcb_get_property_reply);
            auto netName = X11::optionalReply(m_connection, p.netName, xcb_get_property_reply);
            auto name = X11::optionalReply(m_connection, p.name, xcb_get_property_reply);
            auto type = X11::optionalReply(m_connection, p.type, xcb_get_property_reply);
            auto state = X11::optionalReply(m_connection, p.state, xcb_get_property_reply);
            auto opacity = X11::optionalReply(m_connection, p.opacity, xcb_get_property_reply);
            auto wmClass = X11::optionalReply(m_connection, p.wmClass, xcb_get_property_reply);
            auto client = p.client ? X11::optionalReply(m_connection, *p.client, xcb_res_query_client_ids_reply)
                                   : X11::Reply<xcb_res_query_client_ids_reply_t>();
            const QList<uint32_t> states = propertyValues<uint32_t>(state.get());
            if (states.contains(m_atoms[NET_WM_STATE_HIDDEN]))
                continue;
            WindowEntry entry;
            entry.id = shown[i].window;
            entry.layer = layerFor(propertyValues<uint32_t>(type.get()), states,
                !managed && shown[i].overrideRedirect, entry.isDesktop);
            if (entry.isDesktop && !includeDesktop)
                continue;
            entry.processID = processOf(entry.id, propertyValues<uint32_t>(pid.get()), client.get());
            const QByteArray utf8 = propertyBytes(netName.get());
            entry.title = utf8.isEmpty() ? QString::fromLatin1(propertyBytes(name.get())) : QString::fromUtf8(utf8);
            const QList<QByteArray> classParts = propertyBytes(wmClass.get()).split('\0');
            if (classParts.size() >= 2 && !classParts[1].isEmpty())
                entry.ownerClass = QString::fromLatin1(classParts[1]);
            const auto opacities = propertyValues<uint32_t>(opacity.get());
            if (!opacities.isEmpty())
                entry.alpha = double(opacities.first()) / double(0xffffffffu);
            entries.append(entry);
        }
        if (frames)
            resolveFrames(entries, deadline);
        return entries;
    }

    void discard(const auto& pending)
    {
        for (const auto& cookie : { pending.pid, pending.netName, pending.name, pending.type, pending.state,
                 pending.opacity, pending.wmClass })
            xcb_discard_reply(m_connection, cookie.sequence);
        if (pending.client)
            xcb_discard_reply(m_connection, pending.client->sequence);
    }

    void noteBudgetSpent(qsizetype left, qsizetype total) const
    {
        log().notice(QStringLiteral("The window queries of this capture took more than %1 ms: %2 of %3 windows left "
                                    "out")
                         .arg(windowQueryBudgetMs)
                         .arg(left)
                         .arg(total));
    }

    /// The process that made `window`. "Ours" is never taken from the window's _NET_WM_PID, which any client may
    /// write on any window: the app's windows are those its Qt connection made, and otherwise the server's
    /// X-Resource answer counts before the property, whose claim to be this process is not believed.
    std::optional<qint32> processOf(xcb_window_t window, const QList<uint32_t>& claimed,
        const xcb_res_query_client_ids_reply_t* client) const
    {
        if (m_own.contains(window))
            return m_ownProcess;
        if (const auto verified = ::X11::clientProcess(client))
            return verified;
        if (!claimed.isEmpty() && claimed.first() > 0 && claimed.first() <= uint32_t(std::numeric_limits<qint32>::max())
            && qint32(claimed.first()) != m_ownProcess)
            return qint32(claimed.first());
        return std::nullopt;
    }

    /// The frame of each window: its ancestor just below the root, with its border. Walked level by level with
    /// all requests of a level in flight at once.
    void resolveFrames(QList<WindowEntry>& entries, const QDeadlineTimer& deadline)
    {
        QList<xcb_window_t> current;
        for (const auto& entry : entries)
            current.append(entry.id);
        QList<bool> done(entries.size(), false);
        // Past the budget the walk stops where it is: a window then keeps the nearest frame found so far.
        for (int level = 0; level < 16 && !deadline.hasExpired(); ++level) {
            QList<xcb_query_tree_cookie_t> cookies;
            for (int i = 0; i < entries.size(); ++i)
                cookies.append(done[i] ? xcb_query_tree_cookie_t {} : xcb_query_tree(m_connection, current[i]));
            bool any = false;
            for (int i = 0; i < entries.size(); ++i) {
                if (done[i])
                    continue;
                auto tree = X11::optionalReply(m_connection, cookies[i], xcb_query_tree_reply);
                if (!tree || tree->parent == m_root || tree->parent == XCB_NONE) {
                    done[i] = true;
                    if (!tree)
                        current[i] = XCB_NONE;
                } else {
                    current[i] = tree->parent;
                    any = true;
                }
            }
            if (!any)
                break;
        }
        QList<xcb_get_geometry_cookie_t> geometry;
        for (int i = 0; i < entries.size(); ++i)
            geometry.append(xcb_get_geometry(m_connection, current[i] ? current[i] : entries[i].id));
        QList<WindowEntry> kept;
        for (int i = 0; i < entries.size(); ++i) {
            auto reply = X11::optionalReply(m_connection, geometry[i], xcb_get_geometry_reply);
            if (!reply || current[i] == XCB_NONE)
                continue; // gone while the list was read
            const int border = reply->border_width;
            entries[i].nativeFrame = QRect(reply->x, reply->y, reply->width + 2 * border, reply->height + 2 * border);
            kept.append(entries[i]);
        }
        entries = kept;
    }

    /// The X-Resource extension knows which local process made each window, from the connection itself.
    std::optional<xcb_res_query_client_ids_cookie_t> clientRequest(xcb_window_t window)
    {
        if (!m_hasRes)
            return std::nullopt;
        return ::X11::requestClientProcess(m_connection, window);
    }

    std::optional<::X11::Connection> m_owned;
    std::unique_ptr<X11::Reconstruction> m_reconstruction; // declared after the connection: gone before it
    const ClientRange m_own;
    const qint32 m_ownProcess;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    QRect m_rootRect;
    int m_depth = 0;
    int m_bitsPerPixel = 0;
    bool m_lsbFirst = true;
    bool m_useShm = false;
    bool m_hasRes = false;
    xcb_atom_t m_atoms[ATOM_COUNT] {};
    AtomNames m_monitorNames;
    std::vector<std::shared_ptr<ShmSegment>> m_segments;
};

} // namespace

std::unique_ptr<ScreenSource> makeX11ScreenSource()
{
    return std::make_unique<X11ScreenSource>(qtClientRange());
}

QVariantMap windowDictionary(const WindowEntry& window, const DesktopMapping& mapping)
{
    const QRectF frame = mapping.toGlobal(window.nativeFrame);
    QVariantMap dictionary {
        { WindowKeys::number, qint64(window.id) },
        { WindowKeys::layer, qint64(window.layer) },
        { WindowKeys::bounds,
            QVariantMap { { QStringLiteral("X"), frame.x() }, { QStringLiteral("Y"), frame.y() },
                { QStringLiteral("Width"), frame.width() }, { QStringLiteral("Height"), frame.height() } } },
        { WindowKeys::name, window.title },
    };
    // A window that names no process has no owner entry, as in the system's list.
    if (window.processID)
        dictionary.insert(WindowKeys::ownerPID, qint64(*window.processID));
    if (window.alpha < 1.0)
        dictionary.insert(WindowKeys::alpha, window.alpha);
    if (window.ownerClass)
        dictionary.insert(WindowKeys::ownerName, *window.ownerClass);
    return dictionary;
}

} // namespace Screen
