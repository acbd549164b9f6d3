#pragma once

// The app as a user meets it in the test session: started by the README's run command, seen and driven from another
// X client (window tree, XTest clicks and keys), the way the session tests of the app use it.

#include "Platform/Input/KeySynthesizer.h"
#include "Platform/X11/X11Atoms.h"
#include "Platform/X11/X11Connection.h"
#include "support/TestEnvironment.h"
#include "support/X11Clients.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <optional>

namespace AppSession {

struct FoundWindow {
    xcb_window_t id = 0;
    QString name;
    QString instance;
    QRect frame; // in root coordinates
    bool topLevel = false;
};

/// The windows of the display, found the way another X client sees them.
class Desktop {
public:
    Desktop()
        : root(c.root())
    {
    }

    QList<FoundWindow> windows()
    {
        QList<FoundWindow> result;
        walk(root, 0, result);
        return result;
    }

    template <typename Matches>
    std::optional<FoundWindow> find(const Matches& matches)
    {
        for (const FoundWindow& window : windows())
            if (matches(window))
                return window;
        return std::nullopt;
    }

    void click(QPoint at)
    {
        fake(XCB_MOTION_NOTIFY, 0, at);
        fake(XCB_BUTTON_PRESS, 1);
        fake(XCB_BUTTON_RELEASE, 1);
    }

    void drag(QPoint from, QPoint to)
    {
        fake(XCB_MOTION_NOTIFY, 0, from);
        fake(XCB_BUTTON_PRESS, 1);
        for (int step = 1; step <= 8; ++step)
            fake(XCB_MOTION_NOTIFY, 0, from + (to - from) * step / 8);
        fake(XCB_BUTTON_RELEASE, 1);
    }

    xcb_window_t focus()
    {
        const auto reply = X11::reply(c, xcb_get_input_focus(c), xcb_get_input_focus_reply);
        return reply ? reply->focus : xcb_window_t(XCB_NONE);
    }

    /// Asks a window to close, as its title bar's close button does.
    void close(xcb_window_t window)
    {
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = X11Atoms::intern(c, "WM_PROTOCOLS");
        message.data.data32[0] = X11Atoms::intern(c, "WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(c);
    }

    /// The process that made `window` (_NET_WM_PID); 0 when it does not say.
    qint64 pid(xcb_window_t window)
    {
        const QByteArray value = property(window, X11Atoms::intern(c, "_NET_WM_PID"));
        return value.size() >= 4 ? qint64(*reinterpret_cast<const quint32*>(value.constData())) : 0;
    }

    X11::Connection c;
    xcb_window_t root;

private:
    void fake(uint8_t type, uint8_t detail, QPoint at = {})
    {
        xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root : XCB_NONE,
            int16_t(at.x()), int16_t(at.y()), 0);
        xcb_flush(c);
        TestEnvironment::processEvents(50);
    }

    QByteArray property(xcb_window_t window, xcb_atom_t atom)
    {
        const auto reply
            = X11::reply(c, xcb_get_property(c, 0, window, atom, XCB_ATOM_ANY, 0, 1024), xcb_get_property_reply);
        if (!reply)
            return {};
        return QByteArray(
            static_cast<const char*>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()));
    }

    void walk(xcb_window_t window, int depth, QList<FoundWindow>& out)
    {
        const auto tree = X11::reply(c, xcb_query_tree(c, window), xcb_query_tree_reply);
        if (!tree)
            return;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        for (int i = 0; i < count; ++i) {
            const xcb_window_t child = children[i];
            const auto attributes
                = X11::reply(c, xcb_get_window_attributes(c, child), xcb_get_window_attributes_reply);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            if (!viewable)
                continue;
            FoundWindow found;
            found.id = child;
            found.name = QString::fromUtf8(property(child, XCB_ATOM_WM_NAME));
            found.instance = QString::fromLatin1(property(child, XCB_ATOM_WM_CLASS).split('\0').value(0));
            found.topLevel = depth <= 1;
            const auto geometry = X11::reply(c, xcb_get_geometry(c, child), xcb_get_geometry_reply);
            const auto translated = X11::reply(
                c, xcb_translate_coordinates(c, child, root, 0, 0), xcb_translate_coordinates_reply);
            if (geometry && translated)
                found.frame = QRect(translated->dst_x, translated->dst_y, geometry->width, geometry->height);
            out.append(found);
            walk(child, depth + 1, out);
        }
    }
};

template <typename Probe>
auto waitFor(int ms, const Probe& probe) -> decltype(probe())
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (auto value = probe())
            return value;
        TestEnvironment::processEvents(100);
    }
    return probe();
}


/// A top-level window whose title starts with `title`.
inline std::optional<FoundWindow> findTitled(Desktop& display, const QString& title)
{
    return display.find([&](const FoundWindow& w) { return w.name.startsWith(title); });
}

/// The app's icon in the window manager's tray: a small window of ours embedded there.
inline std::optional<FoundWindow> waitForTray(Desktop& display)
{
    return waitFor(90000, [&]() -> std::optional<FoundWindow> {
        return display.find([](const FoundWindow& w) {
            return w.instance == "vantorelle" && !w.topLevel && w.frame.width() <= 64 && w.frame.height() <= 64;
        });
    });
}

/// The terms window is in front at a first start: both boxes and Accept, from the keyboard.
inline void acceptTerms(Desktop& display, Input::KeySynthesizer& keys)
{
    const auto terms = waitFor(20000, [&]() { return findTitled(display, "Terms of Use"); });
    ASSERT_TRUE(terms) << "no terms window";
    display.click(terms->frame.center());
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return display.focus() == terms->id; }))
        << "the terms window has no focus";
    // Focus goes from the link to the two boxes; Return accepts once both are on.
    keys.tapKeysym(0xff09); // Tab
    keys.tapKeysym(0x20); // Space
    keys.tapKeysym(0xff09);
    keys.tapKeysym(0x20);
    keys.tapKeysym(0xff0d); // Return
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !findTitled(display, "Terms of Use"); }))
        << "the terms window is still open";
}

/// Quits from the tray menu, whose last item is Quit, at the user's first quit: that one thanks the user and offers
/// the tip page, and "Not Now" (Escape) lets the quit go on.
inline void quitFromTrayTheFirstTime(
    Desktop& display, Input::KeySynthesizer& keys, const FoundWindow& tray, QProcess& app)
{
    display.click(tray.frame.center());
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return X11Clients::keyboardIsGrabbed(display.c); }))
        << "no menu opened";
    keys.tapKeysym(0xff52); // Up
    keys.tapKeysym(0xff0d); // Return
    const auto tip = waitFor(20000, [&]() -> std::optional<FoundWindow> {
        return display.find([](const FoundWindow& w) { return w.name == "Thank you for using Vantorelle"; });
    });
    ASSERT_TRUE(tip) << "no tip prompt at the first quit";
    display.click(tip->frame.topLeft() + QPoint(10, 10));
    keys.tapKeysym(0xff1b); // Escape
    ASSERT_TRUE(app.waitForFinished(20000)) << "the app did not quit";
}

/// A new user's home: the XDG folders under one temporary folder, and the environment the app runs in there.
struct User {
    explicit User(const QString& name = "user")
        : home(TestEnvironment::root() + "/" + name)
    {
        QDir().mkpath(home + "/config/com.zelvix.vantorelle");
        QDir().mkpath(home + "/runtime");
        QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString settingsFolder() const { return home + "/config/com.zelvix.vantorelle"; }

    /// Starts the app the way the README says, as this user, with `files` to open; its output goes to the test's,
    /// or into `outputFile` (where a process it starts in its place keeps writing too).
    void start(QProcess& app, const QString& outputFile = {}, const QStringList& files = {}) const
    {
        startProgram(app, "bash", QStringList { VANTORELLE_RUN_SCRIPT } + files, outputFile);
    }

    /// Starts `program` (an installed copy of the app, say) the same way.
    void startProgram(QProcess& app, const QString& program, const QStringList& arguments, const QString& outputFile) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home);
        environment.insert("XDG_CONFIG_HOME", home + "/config");
        environment.insert("XDG_DATA_HOME", home + "/data");
        environment.insert("XDG_CACHE_HOME", home + "/cache");
        environment.insert("XDG_RUNTIME_DIR", home + "/runtime");
        environment.insert("VANTORELLE_BUILD_DIR", VANTORELLE_BUILD_DIR);
        environment.remove("QT_QPA_PLATFORM");
        app.setProcessEnvironment(environment);
        if (outputFile.isEmpty()) {
            app.setProcessChannelMode(QProcess::ForwardedChannels);
        } else {
            app.setProcessChannelMode(QProcess::MergedChannels);
            app.setStandardOutputFile(outputFile);
        }
        app.start(program, arguments);
    }

    QString home;
};

} // namespace AppSession
