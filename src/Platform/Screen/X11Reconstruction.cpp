#include "Platform/Screen/X11Reconstruction.h"

#include "Platform/Screen/X11Display.h"
#include "Platform/Screen/X11Reply.h"

#include <xcb/composite.h>
#include <xcb/shape.h>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace Screen::X11 {

namespace {

constexpr uint8_t pictOpSrc = 1;
constexpr uint8_t pictOpOver = 3;

xcb_rectangle_t rectangle(const QRect& rect)
{
    return xcb_rectangle_t { int16_t(rect.x()), int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height()) };
}

} // namespace

Reconstruction::Reconstruction(::X11::Connection& connection, std::optional<xcb_damage_report_level_t> followDrawing)
    : m_connection(connection)
    , m_followDrawing(followDrawing)
{
    xcb_connection_t* c = m_connection.get();
    if (!hasExtension(c, &xcb_composite_id) || !hasExtension(c, &xcb_render_id))
        return;
    auto version = optionalReply(c, xcb_composite_query_version(c, 0, 4), xcb_composite_query_version_reply);
    if (!version || (version->major_version == 0 && version->minor_version < 2))
        return;
    auto renderVersion = optionalReply(c, xcb_render_query_version(c, 0, 11), xcb_render_query_version_reply);
    if (!renderVersion)
        return;
    readFormats();
    if (m_formats.isEmpty())
        return;
    m_hasShape = hasExtension(c, &xcb_shape_id);
    if (m_followDrawing) {
        // Only a window not redirected yet gets a new picture filled from the screen; one that has a picture
        // already (a compositing manager's, or another connection's redirection) is not asked to draw again.
        QList<Child> shown;
        for (const Child& child : readStack())
            if (child.shown)
                shown.append(child);
        const QList<QRegion> shapes = outlines(shown);
        QList<std::tuple<xcb_window_t, QRegion, xcb_pixmap_t, xcb_void_cookie_t>> covered;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            QRegion part;
            for (qsizetype j = i + 1; j < shown.size(); ++j)
                part += shapes[j].intersected(shapes[i]);
            if (part.isEmpty())
                continue;
            const xcb_pixmap_t pixmap = xcb_generate_id(c);
            covered.append({ shown[i].id, part, pixmap, xcb_composite_name_window_pixmap_checked(c, shown[i].id, pixmap) });
        }
        for (const auto& [window, part, pixmap, cookie] : covered) {
            if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
                std::free(error);
                // Followed before the redirection, so no drawing of the part is missed (a window's damage moves
                // with it to its new picture).
                m_unpainted.insert(window, part);
                follow(window);
            } else {
                xcb_free_pixmap(c, pixmap);
            }
        }
    }
    // Automatic: the server keeps drawing the screen from the windows' pictures as before, and nobody else's
    // redirection is disturbed (a compositing manager's stays in place).
    xcb_composite_redirect_subwindows(c, m_connection.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    static const char rootPixmap[] = "_XROOTPMAP_ID";
    auto atom = optionalReply(c, xcb_intern_atom(c, 0, sizeof rootPixmap - 1, rootPixmap), xcb_intern_atom_reply);
    m_rootPixmapAtom = atom ? atom->atom : XCB_NONE;
    m_copyContext = xcb_generate_id(c);
    // Only the root's own pixels: every window is painted from its own picture (see compose).
    const uint32_t values[] = { XCB_SUBWINDOW_MODE_CLIP_BY_CHILDREN, 0 };
    xcb_create_gc(c, m_copyContext, m_connection.root(), XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, values);
    m_available = true;
}

Reconstruction::~Reconstruction()
{
    if (!m_available)
        return;
    xcb_connection_t* c = m_connection.get();
    for (const xcb_damage_damage_t damage : std::as_const(m_followed))
        xcb_damage_destroy(c, damage);
    freeScratch();
    xcb_free_gc(c, m_copyContext);
    xcb_composite_unredirect_subwindows(c, m_connection.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    xcb_flush(c);
}

void Reconstruction::readFormats()
{
    xcb_connection_t* c = m_connection.get();
    auto formats = optionalReply(c, xcb_render_query_pict_formats(c), xcb_render_query_pict_formats_reply);
    if (!formats)
        return;
    QHash<xcb_render_pictformat_t, bool> alpha;
    for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem;
         xcb_render_pictforminfo_next(&it))
        alpha.insert(it.data->id, it.data->type == XCB_RENDER_PICT_TYPE_DIRECT && it.data->direct.alpha_mask != 0);
    for (auto screen = xcb_render_query_pict_formats_screens_iterator(formats.get()); screen.rem;
         xcb_render_pictscreen_next(&screen)) {
        for (auto depth = xcb_render_pictscreen_depths_iterator(screen.data); depth.rem;
             xcb_render_pictdepth_next(&depth)) {
            for (auto visual = xcb_render_pictdepth_visuals_iterator(depth.data); visual.rem;
                 xcb_render_pictvisual_next(&visual))
                m_formats.insert(visual.data->visual, Format { visual.data->format, alpha.value(visual.data->format) });
        }
    }
}

void Reconstruction::ensureScratch(const QSize& size)
{
    if (m_scratch != XCB_NONE && m_scratchSize == size)
        return;
    freeScratch();
    xcb_connection_t* c = m_connection.get();
    m_scratch = xcb_generate_id(c);
    xcb_create_pixmap(c, m_connection.screen()->root_depth, m_scratch, m_connection.root(), uint16_t(size.width()),
        uint16_t(size.height()));
    m_scratchPicture = xcb_generate_id(c);
    xcb_render_create_picture(
        c, m_scratchPicture, m_scratch, m_formats.value(m_connection.screen()->root_visual).id, 0, nullptr);
    m_scratchSize = size;
}

void Reconstruction::freeScratch()
{
    if (m_scratch == XCB_NONE)
        return;
    xcb_render_free_picture(m_connection.get(), m_scratchPicture);
    xcb_free_pixmap(m_connection.get(), m_scratch);
    m_scratch = XCB_NONE;
    m_scratchPicture = XCB_NONE;
}

QList<xcb_window_t> Reconstruction::topLevelsOf(
    const ::X11::Connection& connection, const QList<quint32>& windows, const QList<quint32>& managedWindows)
{
    xcb_connection_t* c = connection.get();
    QList<xcb_window_t> result;
    for (quint32 window : windows) {
        xcb_window_t current = window;
        for (int depth = 0; depth < 32 && current != XCB_NONE; ++depth) {
            auto tree = optionalReply(c, xcb_query_tree(c, current), xcb_query_tree_reply);
            if (!tree) {
                current = XCB_NONE;
                break;
            }
            if (tree->parent == connection.root() || tree->parent == XCB_NONE)
                break;
            current = tree->parent;
        }
        // Below the root sits the window itself or the frame of a managed window; anything else holds the window
        // as a part of its own (a panel's tray icon): not ours to paint over.
        if (current == XCB_NONE || (current != window && !managedWindows.contains(window)))
            continue;
        if (!result.contains(current))
            result.append(current);
    }
    return result;
}

xcb_drawable_t Reconstruction::compose(const QRect& area, const QSet<xcb_window_t>& hidden)
{
    if (!m_available || hidden.isEmpty() || area.isEmpty())
        return XCB_NONE;
    xcb_connection_t* c = m_connection.get();
    const xcb_window_t root = m_connection.root();
    auto backgroundCookie = xcb_get_property(c, 0, root, m_rootPixmapAtom, XCB_ATOM_PIXMAP, 0, 1);
    const QList<Child> stack = readStack();
    auto background = optionalReply(c, backgroundCookie, xcb_get_property_reply);
    QList<Child> ours;
    for (const Child& child : stack)
        if (child.shown && hidden.contains(child.id) && child.outer.intersects(area))
            ours.append(child);
    QRegion covered;
    for (const QRegion& outline : outlines(ours))
        covered += outline.intersected(area);
    covered.translate(-area.topLeft());
    if (covered.isEmpty()) {
        forgetOthers(stack, {});
        return XCB_NONE;
    }

    ensureScratch(area.size());
    xcb_copy_area(c, root, m_scratch, m_copyContext, int16_t(area.x()), int16_t(area.y()), 0, 0,
        uint16_t(area.width()), uint16_t(area.height()));
    QList<xcb_rectangle_t> clip;
    for (const QRect& rect : covered)
        clip.append(rectangle(rect));
    xcb_render_set_picture_clip_rectangles(c, m_scratchPicture, 0, 0, uint32_t(clip.size()), clip.constData());

    // What lies under every window: the wallpaper the desktop published, else black.
    const auto wallpaper = background && background->type == XCB_ATOM_PIXMAP && background->format == 32
            && xcb_get_property_value_length(background.get()) >= 4
        ? *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(background.get()))
        : XCB_NONE;
    bool painted = false;
    if (wallpaper != XCB_NONE) {
        const xcb_render_picture_t picture = xcb_generate_id(c);
        auto made = xcb_render_create_picture_checked(
            c, picture, wallpaper, m_formats.value(m_connection.screen()->root_visual).id, 0, nullptr);
        if (xcb_generic_error_t* error = xcb_request_check(c, made)) {
            std::free(error);
        } else {
            xcb_render_composite(c, pictOpSrc, picture, XCB_NONE, m_scratchPicture, int16_t(area.x()),
                int16_t(area.y()), 0, 0, 0, 0, uint16_t(area.width()), uint16_t(area.height()));
            xcb_render_free_picture(c, picture);
            painted = true;
        }
    }
    if (!painted) {
        const xcb_rectangle_t all = rectangle(QRect(QPoint(0, 0), area.size()));
        xcb_render_fill_rectangles(c, pictOpSrc, m_scratchPicture, xcb_render_color_t { 0, 0, 0, 0xffff }, 1, &all);
    }

    // Every other shown window, bottom to top, from its own picture: what the screen shows there without ours. Not
    // read from the screen even where ours don't cover it: with a cursor the server draws itself, a read of the
    // screen while a window's new drawing is being brought to it can put back what lay under the cursor before.
    const xcb_rectangle_t whole = rectangle(QRect(QPoint(0, 0), area.size()));
    xcb_render_set_picture_clip_rectangles(c, m_scratchPicture, 0, 0, 1, &whole);
    QSet<xcb_window_t> paintedFrom;
    for (const Child& child : stack) {
        if (!child.shown || hidden.contains(child.id) || !child.outer.intersects(area))
            continue;
        paintedFrom.insert(child.id);
        if (m_followDrawing && !m_followed.contains(child.id))
            follow(child.id);
        const auto format = m_formats.constFind(child.visual);
        if (format == m_formats.cend())
            continue;
        // A window that vanished meanwhile makes these fail; its error is read and dropped with the others.
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_composite_name_window_pixmap(c, child.id, pixmap);
        const xcb_render_picture_t picture = xcb_generate_id(c);
        xcb_render_create_picture(c, picture, pixmap, format->id, 0, nullptr);
        xcb_render_composite(c, format->hasAlpha ? pictOpOver : pictOpSrc, picture, XCB_NONE, m_scratchPicture, 0,
            0, 0, 0, int16_t(child.outer.x() - area.x()), int16_t(child.outer.y() - area.y()),
            uint16_t(child.outer.width()), uint16_t(child.outer.height()));
        xcb_render_free_picture(c, picture);
        xcb_free_pixmap(c, pixmap);
    }
    forgetOthers(stack, paintedFrom);
    return m_scratch;
}

void Reconstruction::forgetOthers(const QList<Child>& stack, const QSet<xcb_window_t>& paintedFrom)
{
    if (stack.isEmpty())
        return; // the tree could not be read: nothing is known to have gone
    // A window that went away or out from under ours is not waited for or followed any more.
    QSet<xcb_window_t> shown;
    for (const Child& child : stack)
        if (child.shown)
            shown.insert(child.id);
    for (auto it = m_unpainted.begin(); it != m_unpainted.end();)
        it = shown.contains(it.key()) ? std::next(it) : m_unpainted.erase(it);
    for (auto it = m_followed.begin(); it != m_followed.end();) {
        if (paintedFrom.contains(it.key()) || m_unpainted.contains(it.key())) {
            ++it;
            continue;
        }
        if (shown.contains(it.key()))
            xcb_damage_destroy(m_connection.get(), it.value()); // else it went with its window
        it = m_followed.erase(it);
    }
}

QList<Reconstruction::Child> Reconstruction::readStack()
{
    xcb_connection_t* c = m_connection.get();
    auto tree = optionalReply(c, xcb_query_tree(c, m_connection.root()), xcb_query_tree_reply);
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Every question first, then the answers: one round trip for the whole stack.
    QList<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>> cookies;
    cookies.reserve(count);
    for (int i = 0; i < count; ++i)
        cookies.append({ xcb_get_window_attributes(c, children[i]), xcb_get_geometry(c, children[i]) });
    QList<Child> stack;
    stack.reserve(count);
    for (int i = 0; i < count; ++i) {
        Child child;
        child.id = children[i];
        auto attributes = optionalReply(c, cookies[i].first, xcb_get_window_attributes_reply);
        auto geometry = optionalReply(c, cookies[i].second, xcb_get_geometry_reply);
        if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE
            && attributes->_class != XCB_WINDOW_CLASS_INPUT_ONLY) {
            child.shown = true;
            child.visual = attributes->visual;
            child.border = geometry->border_width;
            child.outer = QRect(geometry->x, geometry->y, geometry->width + 2 * child.border,
                geometry->height + 2 * child.border);
        }
        stack.append(child);
    }
    return stack;
}

QList<QRegion> Reconstruction::outlines(const QList<Child>& children)
{
    xcb_connection_t* c = m_connection.get();
    QList<xcb_shape_get_rectangles_cookie_t> cookies;
    if (m_hasShape)
        for (const Child& child : children)
            cookies.append(xcb_shape_get_rectangles(c, child.id, XCB_SHAPE_SK_BOUNDING));
    QList<QRegion> result;
    result.reserve(children.size());
    for (qsizetype i = 0; i < children.size(); ++i) {
        QRegion outline(children[i].outer);
        if (m_hasShape) {
            if (auto shape = optionalReply(c, cookies[i], xcb_shape_get_rectangles_reply)) {
                // Relative to the window's origin, inside its border.
                const QPoint origin = children[i].outer.topLeft() + QPoint(children[i].border, children[i].border);
                const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(shape.get());
                QRegion shaped;
                for (int r = 0; r < xcb_shape_get_rectangles_rectangles_length(shape.get()); ++r)
                    shaped += QRect(rects[r].x, rects[r].y, rects[r].width, rects[r].height).translated(origin);
                outline &= shaped;
            }
        }
        result.append(outline);
    }
    return result;
}

void Reconstruction::follow(xcb_window_t window)
{
    const xcb_damage_damage_t damage = xcb_generate_id(m_connection.get());
    // A window gone meanwhile makes this fail; the error is read and dropped with the connection's events.
    xcb_damage_create(m_connection.get(), damage, window, *m_followDrawing);
    m_followed.insert(window, damage);
}

bool Reconstruction::isRepainting(const QRect& area) const
{
    for (const QRegion& region : m_unpainted)
        if (region.intersects(area))
            return true;
    return false;
}

void Reconstruction::noteDamage(const xcb_damage_notify_event_t& event)
{
    const auto unpainted = m_unpainted.find(event.drawable);
    if (unpainted == m_unpainted.end() || m_followed.value(event.drawable) != event.damage)
        return;
    *unpainted -= QRect(event.geometry.x + event.area.x, event.geometry.y + event.area.y, event.area.width,
        event.area.height);
    if (unpainted->isEmpty())
        m_unpainted.erase(unpainted);
}

void Reconstruction::subtractDamage()
{
    for (const xcb_damage_damage_t damage : std::as_const(m_followed))
        xcb_damage_subtract(m_connection.get(), damage, XCB_NONE, XCB_NONE);
}

} // namespace Screen::X11
