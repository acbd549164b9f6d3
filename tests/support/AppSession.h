#pragma once

// The app as a user meets it in the test session: started by the README's run command, seen and driven from another
// X client (the window tree, XTest pointer and keys, the tray and its menus), the way every session test of the app
// uses it. Tests that include it link VantorelleAppSession.

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Input/KeySynthesizer.h"
#include "Platform/X11/X11Connection.h"
#include "support/TestEnvironment.h"
#include "support/X11Desktop.h"
#include "support/XTestInput.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QWidget>

#include <xcb/xcb.h>

#include <functional>
#include <optional>

namespace AppSession {

/// Keysyms the tests type.
namespace Key {
constexpr quint32 tab = 0xff09, space = 0x20, enter = 0xff0d, escape = 0xff1b, home = 0xff50, end = 0xff57,
                  left = 0xff51, up = 0xff52, right = 0xff53, down = 0xff54;
}

using FoundWindow = X11Desktop::FoundWindow;

/// The desktop with the app on it: its windows, its icons in the tray and its overlays.
class Desktop : public X11Desktop::Desktop {
public:
    using X11Desktop::Desktop::Desktop;

    QList<FoundWindow> ours();
    /// Our windows that bypass the window manager (menus, overlays, cards) at least `minimumWidth` wide.
    QList<FoundWindow> popups(int minimumWidth = 0);

    /// Our icons in the tray (the app's, and the Stop item's while recording): small windows of ours embedded there.
    QList<FoundWindow> trayIcons();
    /// The app's icon in the tray, once there is one (a first start on a busy machine takes long).
    std::optional<FoundWindow> waitForTray(int timeoutMs = 120000);
    /// Waits until the tray holds `count` of our icons side by side and has stopped moving them: when an icon joins,
    /// the tray places it and lays the others out again a moment later, and a click on where an icon was read
    /// meanwhile can land on the newcomer (the recording's Stop item, which stops the recording).
    bool trayHasSettled(qsizetype count, int timeoutMs = 30000);

    /// Waits until an overlay of ours covers the screen, holds the input focus and then the keyboard: until it has
    /// the focus it is not probed, as a grab tried by the test while the overlay comes up would take its focus away.
    bool waitForArmedOverlay(int timeoutMs = 20000);

    /// In finer steps than a plain drag: the app's overlays follow the pointer as a hand moves it.
    void drag(QPoint from, QPoint to, int steps = 8) { Input::drag(from, to, steps); }
};

/// `probe`'s first true answer (an optional with a value, say) within `timeoutMs`, else its last one.
template <typename Probe>
auto waitFor(int timeoutMs, const Probe& probe) -> decltype(probe())
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (auto value = probe())
            return value;
        TestEnvironment::processEvents(100);
    }
    return probe();
}

/// A window whose title starts with `title`.
inline std::optional<FoundWindow> findTitled(Desktop& display, const QString& title) { return display.titled(title); }

/// The app's icon in the window manager's tray.
inline std::optional<FoundWindow> waitForTray(Desktop& display) { return display.waitForTray(); }

/// A menu of the tray's icons worked by keyboard, the way a user does, with one policy for a menu that does not come:
/// just after a launch or a closed menu a busy machine may leave a click untaken (the tray may still be placing the
/// icon), so whatever is open is closed and the whole way is taken again, a few times, each after a long wait.
class TrayMenu {
public:
    TrayMenu(Desktop& display, Input::KeySynthesizer& keys);

    /// Opens the menu of the tray icon `icon` (the app's own when none) with `button`; answers the menu: a window of
    /// ours mapped by the click, holding the keyboard, at least `minimumWidth` wide.
    std::optional<FoundWindow> open(xcb_window_t icon = XCB_NONE, uint8_t button = 1, int minimumWidth = 0);
    /// Opens the menu and types `path` in it, which opens a submenu; answers the submenu.
    std::optional<FoundWindow> openSubmenu(const QList<quint32>& path, xcb_window_t icon = XCB_NONE, uint8_t button = 1);
    /// Opens the menu and types `path`, until `done` holds (at most `timeoutMs` after each try).
    bool choose(const QList<quint32>& path, const std::function<bool()>& done, xcb_window_t icon = XCB_NONE,
        uint8_t button = 1, int timeoutMs = 15000);
    /// Opens the menu and types `path` once, for a choice whose outcome the caller checks (one that must not be
    /// made twice: Quit, Discard).
    bool chooseOnce(const QList<quint32>& path, xcb_window_t icon = XCB_NONE, uint8_t button = 1);
    /// Closes whatever menu is open; answers whether none is.
    bool closeAll();

    /// The keys that pick the item `n` rows below the top (the first item is one Down away: a menu opens with
    /// nothing selected), or `n` rows above the end (1: the last).
    static QList<quint32> fromTop(int n);
    static QList<quint32> fromBottom(int n);

    static constexpr int attempts = 3;

private:
    std::optional<QRect> iconFrame(xcb_window_t icon);

    Desktop& m_display;
    Input::KeySynthesizer& m_keys;
};

/// The terms window is in front at a first start: both boxes and Accept, from the keyboard.
void acceptTerms(Desktop& display, Input::KeySynthesizer& keys);

/// Quits from the tray menu, whose last item is Quit, at the user's first quit: that one thanks the user and offers
/// the tip page, and "Not Now" (Escape) lets the quit go on.
void quitFromTrayTheFirstTime(Desktop& display, Input::KeySynthesizer& keys, QProcess& app);

/// A user's home: the XDG folders under one temporary folder, and the environment the app runs in there.
struct User {
    explicit User(const QString& name = "user");

    QString settingsFolder() const { return home + "/config/com.zelvix.vantorelle"; }
    Defaults::UserDefaults defaults() const;
    /// A user who accepted the terms, finished the welcome window and has seen the tip prompt of a first quit (another
    /// test's), with `captures` as the capture folder when given.
    void seedAccepted(const QString& captures = {}) const;
    QString dataFolder() const { return home + "/data/com.zelvix.vantorelle"; }
    /// The lines of the app's diagnostics log.
    QStringList logLines() const;
    bool logged(const QString& piece) const { return !logLines().filter(piece).isEmpty(); }

    /// The environment the app runs in as this user, with `extra` on top.
    QProcessEnvironment environment(const QProcessEnvironment& extra = {}) const;

    /// Starts the app the way the README says, as this user, with `files` to open; its output goes to the test's,
    /// or into `outputFile` (where a process it starts in its place keeps writing too).
    void start(QProcess& app, const QString& outputFile = {}, const QStringList& files = {}) const;
    /// Starts `program` (the built binary, or an installed copy of the app) the same way.
    void startProgram(QProcess& app, const QString& program, const QStringList& arguments,
        const QString& outputFile = {}, const QProcessEnvironment& extra = {}) const;

    QString home;
};

/// The path of the README's run command and of the build folder's app.
QString runScript();
QString builtApp();

/// Ends `app` at the end of a test (a guard's job): killed, if it still runs.
void kill(QProcess& app);

} // namespace AppSession
