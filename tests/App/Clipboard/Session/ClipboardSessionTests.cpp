// The clipboard history end to end: a new user turns it on from the tray, copies three texts in this test program,
// opens the panel with the shortcut over this program's window, finds the oldest text, pastes it back here, closes
// the panel again with Escape, and copies an entry back from the tray's submenu.
#include "CoreKit/AppInfo.h"
#include "ClipboardKit/ClipboardSettingsStore.h"
#include "CoreKit/TermsAcceptance.h"
#include "Platform/Async/Run.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Input/KeySynthesizer.h"
#include "Platform/Input/KeyTable.h"
#include "Platform/Input/Shortcut.h"
#include "Platform/X11/X11Connection.h"
#include "RecognitionKit/TextRecognizer.h"
#include "support/TestEnvironment.h"
#include "support/X11Clients.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstring>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

namespace {

constexpr quint32 keyUp = 0xff52, keyDown = 0xff54, keyRight = 0xff53, keyReturn = 0xff0d, keyEscape = 0xff1b;

struct Window {
    xcb_window_t id = 0;
    QString instance;
    QRect frame;
    bool overrideRedirect = false;
    int depth = 0;
};

QRect screenArea(const X11::Connection& c)
{
    const xcb_screen_t* screen = c.screen();
    return QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
}

/// The mapped windows of the display, as another client sees them.
QList<Window> windows(const X11::Connection& c, xcb_window_t parent = XCB_NONE, int depth = 0)
{
    QList<Window> out;
    const xcb_window_t from = parent == XCB_NONE ? c.root() : parent;
    const auto tree = X11::reply(c, xcb_query_tree(c, from), xcb_query_tree_reply);
    if (!tree)
        return out;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const auto attributes = X11::reply(c, xcb_get_window_attributes(c, children[i]), xcb_get_window_attributes_reply);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        Window w { children[i], {}, {}, bool(attributes->override_redirect), depth };
        const auto cls = X11::reply(
            c, xcb_get_property(c, 0, w.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), xcb_get_property_reply);
        if (cls)
            w.instance = QString::fromLatin1(QByteArray(static_cast<const char*>(xcb_get_property_value(cls.get())),
                xcb_get_property_value_length(cls.get()))
                                                 .split('\0')
                                                 .value(0));
        const auto geometry = X11::reply(c, xcb_get_geometry(c, w.id), xcb_get_geometry_reply);
        const auto at
            = X11::reply(c, xcb_translate_coordinates(c, w.id, c.root(), 0, 0), xcb_translate_coordinates_reply);
        if (geometry && at)
            w.frame = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
        // A window outside the screen (an overlay panel waiting there for its next showing) is seen by nobody.
        if (!w.frame.intersects(screenArea(c)))
            continue;
        out.append(w);
        out.append(windows(c, w.id, depth + 1));
    }
    return out;
}

/// The history panel: the app's managed window at least as large as the panel's minimum size.
std::optional<Window> historyPanel(const X11::Connection& c)
{
    for (const Window& w : windows(c))
        if (w.instance == "vantorelle" && !w.overrideRedirect && w.frame.width() >= 320 && w.frame.height() >= 260)
            return w;
    return std::nullopt;
}

xcb_window_t activeWindow(const X11::Connection& c)
{
    const auto atom = X11::reply(c, xcb_intern_atom(c, 0, 18, "_NET_ACTIVE_WINDOW"), xcb_intern_atom_reply);
    if (!atom)
        return XCB_NONE;
    const auto value = X11::reply(
        c, xcb_get_property(c, 0, c.root(), atom->atom, XCB_ATOM_WINDOW, 0, 1), xcb_get_property_reply);
    if (!value || xcb_get_property_value_length(value.get()) < 4)
        return XCB_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(value.get()));
}

xcb_atom_t atom(const X11::Connection& c, const char* name)
{
    const auto reply = X11::reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), xcb_intern_atom_reply);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

/// The X server's time now, read from the notice of a property change on a window of our own.
xcb_timestamp_t serverTime(const X11::Connection& c)
{
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, 0, window, c.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
        XCB_CW_EVENT_MASK, &mask);
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (time == XCB_CURRENT_TIME) {
        X11::Event event { xcb_wait_for_event(c) };
        if (!event)
            break;
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY)
            time = reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time;
    }
    xcb_destroy_window(c, window);
    xcb_flush(c);
    return time;
}

/// The times of the activation requests for `window` that reached the root window since the last call (the
/// connection watches the root's substructure).
QList<xcb_timestamp_t> activationRequests(const X11::Connection& c, xcb_window_t window)
{
    const xcb_atom_t activeWindow = atom(c, "_NET_ACTIVE_WINDOW");
    QList<xcb_timestamp_t> out;
    while (X11::Event event { xcb_poll_for_event(c) }) {
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
            continue;
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
        if (message->type == activeWindow && message->window == window)
            out.append(message->data.data32[1]);
    }
    return out;
}

void click(const X11::Connection& c, QPoint at)
{
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, c.root(), int16_t(at.x()), int16_t(at.y()), 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
}

QStringList readScreen(const QRect& rect)
{
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
                            .toImage()
                            .scaled(rect.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    TextRecognizer recognizer({ QStringLiteral("en-US") });
    std::vector<TextLine> lines = Async::waitFor(recognizer.recognizeLines(shot, 2.0));
    std::sort(lines.begin(), lines.end(), [](const TextLine& a, const TextLine& b) { return a.frame.y() < b.frame.y(); });
    QStringList out;
    for (const TextLine& line : lines)
        out.append(line.text);
    return out;
}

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

TEST(ClipboardSession, TurnOnCopyFindPasteAndCopyBackFromTheMenu)
{
    const QString home = TestEnvironment::root() + "/clipboard-user";
    QDir().mkpath(home + "/config/com.zelvix.vantorelle");
    QDir().mkpath(home + "/runtime");
    QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const Input::Shortcut shortcut { 0x09 /* V */, Input::ModifierMask::control | Input::ModifierMask::option };
    {
        Defaults::UserDefaults defaults(home + "/config/com.zelvix.vantorelle", "com.zelvix.vantorelle");
        defaults.set(TermsAcceptance::versionKey, TermsAcceptance::currentVersion());
        defaults.set("onboardingCompleted", true);
        defaults.set("tipPageOpenedVersion", AppInfo::versionText());
        defaults.set("hotkey_clipboardHistory", shortcut.storedValue());
    }
    auto isEnabled = [&]() {
        Defaults::UserDefaults defaults(home + "/config/com.zelvix.vantorelle", "com.zelvix.vantorelle");
        return ClipboardSettingsStore(defaults).settings().isEnabled;
    };
    // Each kept copy is saved: the store's index and journal grow.
    auto storeSize = [&]() {
        const QString folder = home + "/data/com.zelvix.vantorelle/Clipboard/";
        return QFileInfo(folder + "index").size() + QFileInfo(folder + "journal").size();
    };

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
    app.start("bash", { VANTORELLE_RUN_SCRIPT });
    ASSERT_TRUE(app.waitForStarted());
    const auto stop = qScopeGuard([&]() {
        app.kill();
        app.waitForFinished();
    });

    X11::Connection display;
    Input::KeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable());
    const auto findTray = [&] {
        return waitFor(120000, [&]() -> std::optional<Window> {
            for (const Window& w : windows(display))
                if (w.instance == "vantorelle" && w.depth >= 1 && w.frame.width() <= 64 && w.frame.height() <= 64)
                    return w;
            return std::nullopt;
        });
    };
    ASSERT_TRUE(findTray()) << "no tray icon";
    // Opens the tray menu and its "Clipboard History" submenu (the ninth item); answers the submenu's popup.
    // Just after launch or a closed menu, a busy machine may leave a click untaken (the tray may also still be
    // placing the icon), and a menu filled again as the app's state settles starts its highlight from the top once
    // more: after a long wait the menu is closed and the whole way taken again.
    auto openSubmenu = [&]() -> std::optional<Window> {
        for (int attempt = 0; attempt < 3; ++attempt) {
            for (int i = 0; i < 3 && X11Clients::keyboardIsGrabbed(display); ++i) {
                keys.tapKeysym(keyEscape);
                TestEnvironment::waitUntil([&] { return !X11Clients::keyboardIsGrabbed(display); }, 3000);
            }
            const auto tray = findTray();
            if (!tray)
                return std::nullopt;
            click(display, tray->frame.center());
            const auto top = waitFor(15000, [&]() -> std::optional<Window> {
                if (!X11Clients::keyboardIsGrabbed(display))
                    return std::nullopt;
                for (const Window& w : windows(display))
                    if (w.instance == "vantorelle" && w.overrideRedirect && w.frame.width() >= 280)
                        return w;
                return std::nullopt;
            });
            if (!top)
                continue;
            for (int i = 0; i < 9; ++i)
                keys.tapKeysym(keyDown);
            keys.tapKeysym(keyRight);
            if (auto submenu = waitFor(15000, [&]() -> std::optional<Window> {
                    for (const Window& w : windows(display))
                        if (w.instance == "vantorelle" && w.overrideRedirect && w.id != top->id
                            && w.frame.width() >= 100)
                            return w;
                    return std::nullopt;
                }))
                return submenu;
        }
        return std::nullopt;
    };

    // Turn the history on: the submenu's only item, then the alert's default button "Turn On".
    ASSERT_TRUE(openSubmenu()) << "no clipboard submenu";
    keys.tapKeysym(keyDown);
    keys.tapKeysym(keyReturn);
    // The alert may take a moment to come up and take the keyboard: Return until the setting is stored.
    TestEnvironment::waitUntil([&]() {
        if (isEnabled())
            return true;
        keys.tapKeysym(keyReturn);
        TestEnvironment::processEvents(500);
        return false;
    }, 30000);
    ASSERT_TRUE(isEnabled());

    // This program copies three texts; the history keeps each one.
    const QStringList texts { "alpha bravo one", "charlie delta two", "echo foxtrot three" };
    for (const QString& text : texts) {
        const qint64 before = storeSize();
        // Copied again while not kept: the history takes what is on the clipboard when it opens as already seen.
        bool kept = false;
        for (int attempt = 0; attempt < 6 && !kept; ++attempt) {
            QGuiApplication::clipboard()->setText(text);
            kept = TestEnvironment::waitUntil([&]() { return storeSize() > before; }, 5000);
        }
        ASSERT_TRUE(kept) << text.toStdString();
    }

    QLineEdit field;
    field.setWindowTitle(QStringLiteral("paste target"));
    field.resize(400, 40);
    field.show();
    field.activateWindow();
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return field.isActiveWindow(); }));

    // The shortcut opens the panel over this window, mapped and focused, asking for the focus as of the key press
    // (a window manager that prevents focus stealing refuses a request dated before the user's last action).
    const uint32_t watchRoot = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(display, display.root(), XCB_CW_EVENT_MASK, &watchRoot);
    const xcb_timestamp_t beforeShortcut = serverTime(display);
    ASSERT_NE(beforeShortcut, xcb_timestamp_t(XCB_CURRENT_TIME));
    ASSERT_TRUE(keys.tap(shortcut));
    const auto panel = waitFor(20000, [&]() -> std::optional<Window> {
        const auto found = historyPanel(display);
        if (!found || activeWindow(display) != found->id || QApplication::activeWindow() != nullptr)
            return std::nullopt;
        return found;
    });
    ASSERT_TRUE(panel) << "the history panel did not open with the keyboard";
    const QList<xcb_timestamp_t> requests = activationRequests(display, panel->id);
    EXPECT_FALSE(requests.isEmpty());
    for (const xcb_timestamp_t time : requests)
        EXPECT_GE(qint32(time - beforeShortcut), 0) << time << " is before " << beforeShortcut;
    const uint32_t watchNothing = 0;
    xcb_change_window_attributes(display, display.root(), XCB_CW_EVENT_MASK, &watchNothing);
    // Return follows the word at once, as a fast typist's would: it must paste the word's entry all the same.
    for (const QChar c : QStringLiteral("alpha"))
        keys.tapKeysym(Input::keysymForCharacter(c.unicode()));
    keys.tapKeysym(keyReturn);
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return field.text() == texts.first(); }, 30000))
        << field.text().toStdString();
    EXPECT_TRUE(TestEnvironment::waitUntil([&]() { return !historyPanel(display).has_value(); }));

    // Shortcut, Down, Escape: the panel goes and this window is active again. The keys wait for the panel to have
    // the focus: typed before, they go to this window.
    ASSERT_TRUE(keys.tap(shortcut));
    ASSERT_TRUE(waitFor(20000, [&]() {
        const auto found = historyPanel(display);
        return found && activeWindow(display) == found->id;
    }));
    keys.tapKeysym(keyDown);
    keys.tapKeysym(keyEscape);
    EXPECT_TRUE(TestEnvironment::waitUntil([&]() { return !historyPanel(display).has_value(); }));
    EXPECT_TRUE(TestEnvironment::waitUntil([&]() { return field.isActiveWindow(); }));

    // The submenu lists the three titles, newest first (the pasted one moved to the top); choosing the second
    // puts its text back.
    const auto submenu = openSubmenu();
    ASSERT_TRUE(submenu) << "no clipboard submenu";
    QStringList lines;
    TestEnvironment::waitUntil([&]() {
        lines = readScreen(submenu->frame);
        return lines.join(u' ').contains(QStringLiteral("charlie"));
    }, 20000);
    const QString read = lines.join(u'|');
    const qsizetype alpha = read.indexOf(QStringLiteral("alpha")), echo = read.indexOf(QStringLiteral("echo")),
                    charlie = read.indexOf(QStringLiteral("charlie"));
    EXPECT_TRUE(alpha >= 0 && echo > alpha && charlie > echo) << read.toStdString();
    // Counted from the end, which Up reaches the same way whether or not the first item came up selected.
    keys.tapKeysym(keyUp); // Clear History…
    keys.tapKeysym(keyUp); // Pause
    keys.tapKeysym(keyUp); // charlie
    keys.tapKeysym(keyUp); // echo
    keys.tapKeysym(keyReturn);
    EXPECT_TRUE(TestEnvironment::waitUntil([&]() {
        return TestEnvironment::runClipboardProbe({ "text" }) == texts.at(2).toUtf8();
    }, 20000));
}
