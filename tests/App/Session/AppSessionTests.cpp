// The app as a new user meets it: started by the README's run command, in the test session's desktop.
#include "CaptureKit/CapturePreferencesStore.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Input/KeySynthesizer.h"
#include "Platform/Input/Shortcut.h"
#include "Platform/X11/X11Connection.h"
#include "support/TestEnvironment.h"
#include "support/X11Clients.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScopeGuard>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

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

    xcb_window_t focus()
    {
        const auto reply = X11::reply(c, xcb_get_input_focus(c), xcb_get_input_focus_reply);
        return reply ? reply->focus : xcb_window_t(XCB_NONE);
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

} // namespace

TEST(AppSession, ANewUserAcceptsTheTermsCapturesTheScreenByShortcutAndQuitsFromTheTray)
{
    const QString home = TestEnvironment::root() + "/user";
    const QString captures = home + "/Captures";
    QDir().mkpath(captures);
    QDir().mkpath(home + "/config/com.zelvix.vantorelle");
    QDir().mkpath(home + "/runtime");
    QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // What the user would have set in the settings: a shortcut for Capture Full Screen and a capture folder.
    const Input::Shortcut shortcut(0x03 /* F */, 0x40000 | 0x80000 /* Ctrl+Alt */);
    {
        Defaults::UserDefaults defaults(home + "/config/com.zelvix.vantorelle", "com.zelvix.vantorelle");
        defaults.set("hotkey_captureFullscreen", shortcut.storedValue());
        defaults.set("onboardingCompleted", true);
        CapturePreferencesStore store(defaults);
        store.modify([&](CapturePreferences& p) {
            p.saveFolder = QUrl::fromLocalFile(captures);
            p.copyToClipboard = true;
        });
    }

    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    environment.insert("XDG_DATA_HOME", home + "/data");
    environment.insert("XDG_CACHE_HOME", home + "/cache");
    environment.insert("XDG_RUNTIME_DIR", home + "/runtime");
    environment.insert("VANTORELLE_BUILD_DIR", VANTORELLE_BUILD_DIR);
    environment.remove("QT_QPA_PLATFORM");
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start("bash", {VANTORELLE_RUN_SCRIPT});
    ASSERT_TRUE(app.waitForStarted());
    auto stop = qScopeGuard([&]() {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished();
        }
    });

    Desktop display;
    // Its icon appears in the tray: a small window of ours embedded in the window manager's tray.
    const auto tray = waitFor(90000, [&]() -> std::optional<FoundWindow> {
        return display.find([](const FoundWindow& w) {
            return w.instance == "vantorelle" && !w.topLevel && w.frame.width() <= 64 && w.frame.height() <= 64;
        });
    });
    ASSERT_TRUE(tray) << "no tray icon";

    // The terms window is in front; both boxes and Accept, from the keyboard.
    const auto terms = waitFor(20000, [&]() -> std::optional<FoundWindow> {
        return display.find([](const FoundWindow& w) { return w.name.startsWith("Terms of Use"); });
    });
    ASSERT_TRUE(terms) << "no terms window";
    display.click(terms->frame.center());
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return display.focus() == terms->id; })) << "the terms window has no focus";
    Input::KeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable());
    // Focus goes from the link to the two boxes; Return accepts once both are on.
    keys.tapKeysym(0xff09); // Tab
    keys.tapKeysym(0x20); // Space
    keys.tapKeysym(0xff09);
    keys.tapKeysym(0x20);
    keys.tapKeysym(0xff0d); // Return
    const bool termsClosed = bool(waitFor(20000, [&]() -> std::optional<bool> {
        if (display.find([](const FoundWindow& w) { return w.name.startsWith("Terms of Use"); }))
            return std::nullopt;
        return true;
    }));
    ASSERT_TRUE(termsClosed) << "the terms window is still open";

    // The services run: the shortcut writes a dated PNG into the capture folder and puts it on the clipboard.
    QString saved;
    const auto file = waitFor(30000, [&]() -> std::optional<QString> {
        const QStringList files = QDir(captures).entryList({"Vantorelle *.png"});
        if (files.isEmpty()) {
            keys.tap(shortcut);
            TestEnvironment::processEvents(1500);
            return std::nullopt;
        }
        return captures + "/" + files.first();
    });
    ASSERT_TRUE(file) << "no capture file";
    EXPECT_TRUE(QRegularExpression("^Vantorelle \\d{4}-\\d{2}-\\d{2} \\d{2}\\.\\d{2}\\.\\d{2}\\.png$")
                    .match(QFileInfo(*file).fileName())
                    .hasMatch());
    // The file is complete and the clipboard holds the same bytes, once the capture has finished.
    QByteArray bytes;
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        QFile png(*file);
        bytes = png.open(QIODevice::ReadOnly) ? png.readAll() : QByteArray();
        return !bytes.isEmpty() && TestEnvironment::runClipboardProbe({"read", "image/png"}) == bytes;
    })) << "the clipboard does not hold the saved file's bytes";

    // Quit from the tray menu: the icon opens the menu; its last item is Quit.
    display.click(tray->frame.center());
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return X11Clients::keyboardIsGrabbed(display.c); })) << "no menu opened";
    keys.tapKeysym(0xff52); // Up
    keys.tapKeysym(0xff0d); // Return
    // The first quit from the menu thanks the user and offers the tip page; "Not Now" (Escape) lets the quit go on.
    const auto tip = waitFor(20000, [&]() -> std::optional<FoundWindow> {
        return display.find([](const FoundWindow& w) { return w.name == "Thank you for using Vantorelle"; });
    });
    ASSERT_TRUE(tip) << "no tip prompt at the first quit";
    display.click(tip->frame.topLeft() + QPoint(10, 10));
    keys.tapKeysym(0xff1b); // Escape
    ASSERT_TRUE(app.waitForFinished(20000)) << "the app did not quit";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}
