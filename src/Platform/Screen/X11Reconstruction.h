#pragma once

#include "Platform/X11/X11Connection.h"

#include <QHash>
#include <QList>
#include <QRect>
#include <QRegion>
#include <QSet>

#include <xcb/damage.h>
#include <xcb/render.h>
#include <xcb/xcb.h>

#include <optional>

namespace Screen::X11 {

/// Shows the screen as it would look without some top-level windows, without touching them: what lies under
/// them is painted from the off-screen pictures XComposite keeps of every window below. Hiding the windows
/// instead would make them flicker and cost a repaint of everything under them.
///
/// While the object lives, the root's windows are redirected (automatically: the server still draws the screen
/// itself). Windows that become covered only later have their hidden parts ready, so make the object well before
/// the pictures are needed.
///
/// Without a compositing manager the server fills a window's new picture from the screen, so a part covered when
/// the redirection begins holds what covered it until the window draws it again (the server asks it to at once).
/// And drawing into a hidden part never reaches the screen, so the root's damage does not see it. Given a damage
/// report level, the object follows both: the windows it paints from (and those with such a part) report their
/// drawing as damage events on the connection, to be handed to `noteDamage`.
class Reconstruction {
public:
    /// Uses `connection` (which must outlive it) on the calling thread.
    explicit Reconstruction(
        ::X11::Connection& connection, std::optional<xcb_damage_report_level_t> followDrawing = std::nullopt);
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

    /// Whether a window still has to draw again, within `area` (root pixels), a part that was covered when the
    /// redirection began.
    bool isRepainting(const QRect& area) const;
    /// Takes a damage event of the connection (any: those of other damage objects are left alone).
    void noteDamage(const xcb_damage_notify_event_t& event);
    /// Empties the followed windows' damage, so their next drawing is reported again.
    void subtractDamage();

private:
    struct Format {
        xcb_render_pictformat_t id = 0;
        bool hasAlpha = false;
    };
    /// A child of the root as it is stacked now.
    struct Child {
        xcb_window_t id = XCB_NONE;
        bool shown = false;
        xcb_visualid_t visual = 0;
        QRect outer;
        int border = 0;
    };

    /// The children of the root, bottom to top; empty when the tree cannot be read.
    QList<Child> readStack();
    /// The root pixels each of `children` shows on: its outline when it is shaped (a frame open in the middle),
    /// else its outer rectangle.
    QList<QRegion> outlines(const QList<Child>& children);
    void follow(xcb_window_t window);
    /// Stops following the windows neither painted from (`paintedFrom`) nor still to draw a part again.
    void forgetOthers(const QList<Child>& stack, const QSet<xcb_window_t>& paintedFrom);
    void readFormats();
    void ensureScratch(const QSize& size);
    void freeScratch();

    ::X11::Connection& m_connection;
    bool m_available = false;
    bool m_hasShape = false;
    QHash<xcb_visualid_t, Format> m_formats;
    xcb_atom_t m_rootPixmapAtom = XCB_NONE;
    xcb_pixmap_t m_scratch = XCB_NONE;
    xcb_render_picture_t m_scratchPicture = XCB_NONE;
    xcb_gcontext_t m_copyContext = XCB_NONE;
    QSize m_scratchSize;
    std::optional<xcb_damage_report_level_t> m_followDrawing;
    QHash<xcb_window_t, xcb_damage_damage_t> m_followed;
    /// Per window, the root pixels it has not drawn again since the redirection began.
    QHash<xcb_window_t, QRegion> m_unpainted;
};

} // namespace Screen::X11
