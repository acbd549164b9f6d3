#pragma once

// The desktop of the test session as another X client sees and works it: the window tree, the focus, where a window
// is, and a user's pointer and keys (XTEST). Tests that include it link VantorelleX11Desktop; the app's session
// tests get it through support/AppSession.h.

#include "Platform/X11/X11Connection.h"
#include "support/XTestInput.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <xcb/xcb.h>

#include <functional>
#include <optional>

namespace X11Desktop {

/// A mapped window on the screen, as another X client finds it.
struct FoundWindow {
    xcb_window_t id = 0;
    QString name; // WM_NAME
    QString instance; // the first half of WM_CLASS
    QRect frame; // in root coordinates
    int depth = 0; // 0 for the root's children: the window manager's frames and windows that bypass it
    bool overrideRedirect = false;
    /// A window the window manager frames, or one that bypasses it; not one embedded in another (a tray icon).
    bool topLevel = false;

    bool ours() const { return instance == QLatin1String("vantorelle"); }
};

/// The display as another X client sees it, and a user's pointer and keys on it.
class Desktop : public XTestInput::Input {
public:
    using Input::Input;

    /// Every mapped window that shows on the screen, parents before their children, bottom of the stack first. A
    /// window outside the screen (an overlay panel waiting there for its next showing) is seen by nobody.
    QList<FoundWindow> windows();
    std::optional<FoundWindow> find(const std::function<bool(const FoundWindow&)>& matches);
    /// A window whose title starts with `title`.
    std::optional<FoundWindow> titled(const QString& title);

    /// Whether another client holds the keyboard, as an open menu or an armed overlay does. A probe: it grabs the
    /// keyboard for a moment itself.
    bool keyboardIsGrabbed();
    xcb_window_t focus();
    /// The window manager's active window (_NET_ACTIVE_WINDOW).
    xcb_window_t activeWindow();
    /// Asks a window to close, as its title bar's close button does.
    void close(xcb_window_t window);
    /// Whether `window` exists and shows (mapped, and every parent too).
    bool isViewable(xcb_window_t window);
    /// The root's child that holds `window`: the window manager's frame around it, or the window itself when it has
    /// none.
    xcb_window_t topLevel(xcb_window_t window);
    /// Where `window` is on the screen, its border included; empty when it is gone.
    QRect outline(xcb_window_t window);
    /// Shown in a frame of the window manager and in its window list: where a new window stays, and where a capture's
    /// window list finds it.
    bool isSettled(xcb_window_t window);
    /// Whether a window of this process shows, settled, where Qt places it: a click aimed through `mapToGlobal` lands
    /// on it. Until the window manager has framed the window and Qt has heard where, the two may differ.
    bool isSettledWhereQtPlacesIt(const QWidget& window);
    /// Where `widget` is on the screen as the X server has its window, once two looks 50 ms apart agree: the window
    /// manager may still be moving a new window when Qt already thinks it placed. Nothing when it does not rest.
    std::optional<QPoint> restingPosition(const QWidget& widget, int timeoutMs = 20000);
    /// The process that made `window` (_NET_WM_PID); 0 when it does not say.
    qint64 pid(xcb_window_t window);
    QByteArray property(xcb_window_t window, xcb_atom_t atom);
    /// The 32-bit values of the property `name` of `window` (a CARDINAL, ATOM or WINDOW list); none when it is unset.
    QList<quint32> values(xcb_window_t window, const char* name);

private:
    void walk(xcb_window_t window, int depth, QList<FoundWindow>& out);
};

} // namespace X11Desktop
