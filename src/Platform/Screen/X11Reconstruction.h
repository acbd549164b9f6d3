#pragma once

#include "Platform/X11/X11Connection.h"

#include <QHash>
#include <QList>
#include <QRect>
#include <QSet>

#include <xcb/render.h>
#include <xcb/xcb.h>

namespace Screen::X11 {

/// Shows the screen as it would look without some top-level windows, without touching them: what lies under
/// them is painted from the off-screen pictures XComposite keeps of every window below. Hiding the windows
/// instead would make them flicker and cost a repaint of everything under them.
///
/// While the object lives, the root's windows are redirected (automatically: the server still draws the screen
/// itself). Windows that become covered only later have their hidden parts ready, so make the object well before
/// the pictures are needed.
class Reconstruction {
public:
    /// Uses `connection` (which must outlive it) on the calling thread.
    explicit Reconstruction(::X11::Connection& connection);
    ~Reconstruction();
    Reconstruction(const Reconstruction&) = delete;
    Reconstruction& operator=(const Reconstruction&) = delete;

    /// Whether the server has what it takes (Composite 0.2 and Render); without it nothing can be rebuilt.
    bool isAvailable() const { return m_available; }

    /// The children of the root that show `windows` (asked on `connection`): each window itself when it is one,
    /// else the frame the window manager put around it. Windows that are someone else's part (an icon embedded in a
    /// panel) have no top-level of their own and are left out.
    static QList<xcb_window_t> topLevelsOf(
        const ::X11::Connection& connection, const QList<quint32>& windows, const QList<quint32>& managedWindows);

    /// Paints `area` (root pixels) as it would look without the top-level windows `hidden` into a pixmap of the
    /// area's size and returns it; XCB_NONE when none of them is shown over the area (read the root then).
    /// The pixmap stays valid until the next call.
    xcb_drawable_t compose(const QRect& area, const QSet<xcb_window_t>& hidden);

private:
    struct Format {
        xcb_render_pictformat_t id = 0;
        bool hasAlpha = false;
    };

    void readFormats();
    void ensureScratch(const QSize& size);
    void freeScratch();

    ::X11::Connection& m_connection;
    bool m_available = false;
    QHash<xcb_visualid_t, Format> m_formats;
    xcb_atom_t m_rootPixmapAtom = XCB_NONE;
    xcb_pixmap_t m_scratch = XCB_NONE;
    xcb_render_picture_t m_scratchPicture = XCB_NONE;
    xcb_gcontext_t m_copyContext = XCB_NONE;
    QSize m_scratchSize;
};

} // namespace Screen::X11
