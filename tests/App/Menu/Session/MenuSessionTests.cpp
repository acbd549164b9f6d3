// The tray menu as a user meets it: a click on the icon in fluxbox's tray, the popup read back with the app's own
// text recognition, items picked by keyboard, the Audio submenu over the session's sound server.
#include "App/Session/ScreenText.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "ClipboardKit/ClipboardSettingsStore.h"
#include "CoreKit/AppInfo.h"
#include "CoreKit/TermsAcceptance.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Input/KeySynthesizer.h"
#include "Platform/Input/Shortcut.h"
#include "Platform/X11/X11Connection.h"
#include "RecordingKit/RecordingPreferencesStore.h"
#include "support/TestEnvironment.h"
#include "support/X11Clients.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace ScreenText;

namespace {

constexpr quint32 keyDown = 0xff54, keyUp = 0xff52, keyRight = 0xff53, keyReturn = 0xff0d, keyEscape = 0xff1b;

struct Window {
    xcb_window_t id = 0;
    QString instance;
    QRect frame; // in root coordinates
    bool overrideRedirect = false;
    int depth = 0;
};

/// What another client sees of the display.
class Desktop {
public:
    explicit Desktop(const QByteArray& name = {})
        : c(name)
    {
    }

    QList<Window> windows()
    {
        QList<Window> out;
        walk(c.root(), 0, out);
        return out;
    }

    /// Our popups (menus, overlays): windows of the app that bypass the window manager.
    QList<Window> popups(int minimumWidth)
    {
        QList<Window> out;
        for (const Window& w : windows())
            if (w.instance == "vantorelle" && w.overrideRedirect && w.frame.width() >= minimumWidth)
                out.append(w);
        return out;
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

    X11::Connection c;

private:
    void fake(uint8_t type, uint8_t detail, QPoint at = {})
    {
        xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? c.root() : XCB_NONE,
            int16_t(at.x()), int16_t(at.y()), 0);
        xcb_flush(c);
        TestEnvironment::processEvents(50);
    }

    void walk(xcb_window_t parent, int depth, QList<Window>& out)
    {
        const auto tree = X11::reply(c, xcb_query_tree(c, parent), xcb_query_tree_reply);
        if (!tree)
            return;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const auto attributes
                = X11::reply(c, xcb_get_window_attributes(c, children[i]), xcb_get_window_attributes_reply);
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            Window w;
            w.id = children[i];
            w.depth = depth;
            w.overrideRedirect = attributes->override_redirect;
            const auto cls = X11::reply(c,
                xcb_get_property(c, 0, w.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), xcb_get_property_reply);
            if (cls)
                w.instance = QString::fromLatin1(QByteArray(static_cast<const char*>(xcb_get_property_value(cls.get())),
                    xcb_get_property_value_length(cls.get()))
                                                     .split('\0')
                                                     .value(0));
            const auto geometry = X11::reply(c, xcb_get_geometry(c, w.id), xcb_get_geometry_reply);
            const auto at = X11::reply(
                c, xcb_translate_coordinates(c, w.id, c.root(), 0, 0), xcb_translate_coordinates_reply);
            if (geometry && at)
                w.frame = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
            // A window outside the screen (an overlay panel waiting there for its next showing) is seen by nobody.
            const xcb_screen_t* screen = c.screen();
            if (!w.frame.intersects(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels)))
                continue;
            out.append(w);
            walk(w.id, depth + 1, out);
        }
    }
};

/// The last third of a menu (Open… to Quit) with its key hints moved next to the titles: the recognizer takes a
/// lone column of short hints for noise.
QStringList readWithHints(const QRect& rect)
{
    const QImage menu = grab(rect);
    const int left = menu.width() / 2, right = menu.width() * 3 / 10;
    const int top = menu.height() * 2 / 3, height = menu.height() - top;
    QImage joined(left + right, height, QImage::Format_RGB32);
    QPainter painter(&joined);
    painter.drawImage(0, 0, menu.copy(0, top, left, height));
    painter.drawImage(left, 0, menu.copy(menu.width() - right, top, right, height));
    painter.end();
    return readImage(joined);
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

/// A user's folders and a started app, stopped at the end.
class App {
public:
    explicit App(const QString& home, const QString& display = {})
        : home(home)
    {
        QDir().mkpath(home + "/config/com.zelvix.vantorelle");
        QDir().mkpath(home + "/runtime");
        QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home);
        environment.insert("XDG_CONFIG_HOME", home + "/config");
        environment.insert("XDG_DATA_HOME", home + "/data");
        environment.insert("XDG_CACHE_HOME", home + "/cache");
        environment.insert("XDG_RUNTIME_DIR", home + "/runtime");
        environment.insert("VANTORELLE_BUILD_DIR", VANTORELLE_BUILD_DIR);
        environment.remove("QT_QPA_PLATFORM");
        if (!display.isEmpty())
            environment.insert("DISPLAY", display);
    }

    ~App()
    {
        for (QProcess* process : {&second, &process}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    Defaults::UserDefaults defaults() const
    {
        return Defaults::UserDefaults(home + "/config/com.zelvix.vantorelle", "com.zelvix.vantorelle");
    }

    /// The README's run command.
    void start(QProcess& which)
    {
        which.setProcessEnvironment(environment);
        which.setProcessChannelMode(QProcess::ForwardedChannels);
        which.start("bash", {VANTORELLE_RUN_SCRIPT});
    }

    QStringList diagnostics() const
    {
        QFile file(home + "/data/com.zelvix.vantorelle/Diagnostics/diagnostics.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n') : QStringList();
    }

    QString home;
    QProcessEnvironment environment;
    QProcess process;
    QProcess second;
};

void seedAcceptedUser(App& app, const QString& captures)
{
    auto defaults = app.defaults();
    defaults.set(TermsAcceptance::versionKey, TermsAcceptance::currentVersion());
    defaults.set("onboardingCompleted", true);
    // The tip prompt of a first quit is another test's: this user has seen it.
    defaults.set("tipPageOpenedVersion", AppInfo::versionText());
    CapturePreferencesStore store(defaults);
    store.modify([&](CapturePreferences& p) { p.saveFolder = QUrl::fromLocalFile(captures); });
}

} // namespace

namespace {

/// Our icons in the tray (the app's, and the Stop item's while recording): small windows of ours embedded there.
QList<Window> trayIcons(Desktop& display)
{
    QList<Window> icons;
    for (const Window& w : display.windows())
        if (w.instance == "vantorelle" && w.depth >= 1 && w.frame.width() > 4
            && w.frame.width() <= 64 && w.frame.height() <= 64)
            icons.append(w);
    return icons;
}

/// Waits until the tray holds `count` of our icons side by side and has stopped moving them: when an icon joins, the
/// tray places it and lays the others out again a moment later, and a click on where an icon was read meanwhile can
/// land on the newcomer (the recording's Stop item, which stops the recording).
bool trayHasSettled(Desktop& display, qsizetype count)
{
    QList<QRect> last;
    QElapsedTimer unchanged;
    return TestEnvironment::waitUntil([&] {
        QList<QRect> frames;
        for (const Window& w : trayIcons(display))
            frames.append(w.frame);
        std::sort(frames.begin(), frames.end(), [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
        bool apart = frames.size() == count;
        for (qsizetype i = 1; apart && i < frames.size(); ++i)
            apart = !frames[i - 1].intersects(frames[i]);
        if (!apart || frames != last) {
            last = frames;
            unchanged.start();
            return false;
        }
        return unchanged.elapsed() >= 300;
    }, 30000);
}

/// Clicks `icon` and answers the menu it opens (ours, wider than 280 px, holding the keyboard, and mapped by the
/// click: while recording, the frame around the recorded area is such a window of ours too).
std::optional<Window> openMenuOf(Desktop& display, const Window& icon)
{
    // Where the icon stands now: the tray moves its icons as others come and go.
    QRect frame = icon.frame;
    for (const Window& w : trayIcons(display))
        if (w.id == icon.id)
            frame = w.frame;
    QSet<xcb_window_t> before;
    for (const Window& w : display.popups(280))
        before.insert(w.id);
    display.click(frame.center());
    return waitFor(20000, [&]() -> std::optional<Window> {
        if (!X11Clients::keyboardIsGrabbed(display.c))
            return std::nullopt;
        for (const Window& w : display.popups(280))
            if (!before.contains(w.id))
                return w;
        return std::nullopt;
    });
}

void closeMenus(Desktop& display, Input::KeySynthesizer& keys)
{
    for (int i = 0; i < 3 && X11Clients::keyboardIsGrabbed(display.c); ++i) {
        keys.tapKeysym(keyEscape);
        TestEnvironment::processEvents(200);
    }
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !X11Clients::keyboardIsGrabbed(display.c); }));
}

/// The menu's lines once every one of `titles` is read (or what was read last).
QStringList readMenu(const Window& menu, const QStringList& titles)
{
    QStringList lines;
    TestEnvironment::waitUntil([&] {
        lines = readScreen(menu.frame);
        return !positions(lines, titles).contains(-1);
    }, 30000);
    return lines;
}

} // namespace

TEST(MenuSession, TheTrayMenuReadsInOrderAndItsItemsWork)
{
    const QString home = TestEnvironment::root() + "/menu-user";
    const QString captures = home + "/Captures";
    QDir().mkpath(captures);
    App app(home);
    seedAcceptedUser(app, captures);
    app.start(app.process);
    ASSERT_TRUE(app.process.waitForStarted());

    Desktop display;
    const auto tray = waitFor(120000, [&]() -> std::optional<Window> {
        for (const Window& w : display.windows())
            if (w.instance == "vantorelle" && w.depth >= 1 && w.frame.width() <= 64
                && w.frame.height() <= 64)
                return w;
        return std::nullopt;
    });
    ASSERT_TRUE(tray) << "no tray icon";

    Input::KeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable());
    // Opens the menu with a click on the icon; the popup is ours, wider than 280 px.
    auto openMenu = [&]() { return openMenuOf(display, *tray); };
    auto closeMenus = [&]() { ::closeMenus(display, keys); };
    // The overlay takes the keyboard focus rather than a grab.
    auto closeOverlay = [&]() {
        return TestEnvironment::waitUntil([&] {
            if (display.popups(QGuiApplication::primaryScreen()->geometry().width()).isEmpty())
                return true;
            keys.tapKeysym(keyEscape);
            TestEnvironment::processEvents(300);
            return false;
        });
    };
    auto pickByKeyboard = [&](int downs) {
        const auto menu = openMenu();
        ASSERT_TRUE(menu) << "no menu opened";
        for (int i = 0; i < downs; ++i)
            keys.tapKeysym(keyDown);
        keys.tapKeysym(keyReturn);
    };

    // The titles in order, with the three key hints.
    const auto menu = openMenu();
    ASSERT_TRUE(menu) << "no menu opened";
    QStringList lines;
    const QStringList titles = {"Capture Area", "Capture Window", "Capture Full Screen", "Scrolling Capture",
        "Record Screen", "Audio", "Capture Text", "Capture and Pin", "Clipboard History", "Open", "Settings", "Help",
        "Quit Vantorelle"};
    // The first frames may still be drawing: read until every title is there.
    TestEnvironment::waitUntil([&] {
        lines = readScreen(menu->frame);
        return !positions(lines, titles).contains(-1);
    }, 30000);
    EXPECT_FALSE(positions(lines, titles).contains(-1)) << lines.join(" | ").toStdString();
    // The three key hints, each beside its title ("l" and "i" look alike at this size).
    QStringList hinted;
    const QList<QRegularExpression> hints = {QRegularExpression("Open.*Ctr[il1I]\\+O"),
        QRegularExpression("Settings.*Ctr[il1I]\\+,"), QRegularExpression("Quit.*Ctr[il1I]\\+Q")};
    auto hintsFound = [&]() {
        int found = 0;
        for (const QRegularExpression& hint : hints)
            found += hinted.filter(hint).size() == 1 ? 1 : 0;
        return found;
    };
    TestEnvironment::waitUntil([&] {
        hinted = readWithHints(menu->frame);
        return hintsFound() == 3;
    }, 20000);
    EXPECT_EQ(hintsFound(), 3) << hinted.join(" | ").toStdString();
    closeMenus();

    // Each overlay item maps the selection overlay over the whole screen; Escape takes it down.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (const auto& [title, downs] : {std::pair{"Capture Area", 1}, {"Capture Window", 2}, {"Capture Text (OCR)", 7},
             {"Capture and Pin", 8}}) {
        SCOPED_TRACE(title);
        pickByKeyboard(downs);
        const bool mapped = bool(waitFor(20000, [&]() -> std::optional<bool> {
            for (const Window& w : display.popups(screen.width()))
                if (w.frame.height() >= screen.height())
                    return true;
            return std::nullopt;
        }));
        EXPECT_TRUE(mapped) << "no overlay";
        EXPECT_TRUE(closeOverlay()) << "the overlay stays";
    }

    // Capture Full Screen writes a dated PNG.
    pickByKeyboard(3);
    const auto file = waitFor(30000, [&]() -> std::optional<QString> {
        const QStringList files = QDir(captures).entryList({"Vantorelle *.png"});
        return files.isEmpty() ? std::nullopt : std::optional<QString>(files.first());
    });
    ASSERT_TRUE(file) << "no capture file";
    EXPECT_TRUE(QRegularExpression("^Vantorelle \\d{4}-\\d{2}-\\d{2} \\d{2}\\.\\d{2}\\.\\d{2}\\.png$").match(*file).hasMatch());

    // Audio: its submenu lists the system sound, None and the session's virtual microphone.
    auto openAudio = [&]() -> std::optional<Window> {
        const auto top = openMenu();
        if (!top)
            return std::nullopt;
        for (int i = 0; i < 6; ++i)
            keys.tapKeysym(keyDown);
        keys.tapKeysym(keyRight);
        return waitFor(20000, [&]() -> std::optional<Window> {
            for (const Window& w : display.popups(100))
                if (w.id != top->id)
                    return w;
            return std::nullopt;
        });
    };
    auto readAudio = [&](const Window& submenu) {
        QStringList read;
        TestEnvironment::waitUntil([&] {
            read = readScreen(submenu.frame);
            return read.join(' ').contains("None");
        }, 20000);
        return read;
    };
    auto audioShown = [&]() {
        const auto submenu = openAudio();
        return submenu ? readAudio(*submenu) : QStringList();
    };
    QStringList audio = audioShown();
    EXPECT_FALSE(positions(audio, {"System Sound", "Microphone", "None", "Microphone"}).contains(-1))
        << audio.join(" | ").toStdString();
    closeMenus();

    // A source added to the sound server shows at the next opening.
    // (a remapped monitor, as the session's own microphone is made).
    auto load = [](const QStringList& arguments) {
        QProcess pactl;
        pactl.start("pactl", QStringList{"load-module"} + arguments);
        pactl.waitForFinished(10000);
        return QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
    };
    const QString sink = load({"module-null-sink", "sink_name=menu_podcast_sink", "rate=48000"});
    const QString source = load({"module-remap-source", "source_name=menu_podcast", "master=menu_podcast_sink.monitor",
        "source_properties=device.description=Podcast"});
    ASSERT_FALSE(sink.isEmpty() || source.isEmpty()) << "pactl could not add a source";
    auto unload = qScopeGuard([&] {
        QProcess::execute("pactl", {"unload-module", source});
        QProcess::execute("pactl", {"unload-module", sink});
    });
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        audio = audioShown();
        closeMenus();
        return audio.join(' ').contains("Podcast");
    }, 30000)) << audio.join(" | ").toStdString();

    // Clicked on its row (found on screen: the rows above it come from the sound server), it is the one stored.
    auto storedMicrophone = [&]() {
        Defaults::UserDefaults defaults = app.defaults();
        const auto microphone = RecordingPreferencesStore(defaults).preferences().microphone;
        return microphone ? microphone->id : QString();
    };
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        if (const auto submenu = openAudio()) {
            readAudio(*submenu);
            if (const std::optional<QRect> row = findLine(submenu->frame, "Podcast"))
                display.click(row->center());
        }
        const bool stored = TestEnvironment::waitUntil([&] { return storedMicrophone() == "menu_podcast"; }, 3000);
        closeMenus();
        return stored;
    }, 60000)) << storedMicrophone().toStdString();

    // Quit, the menu's last item.
    ASSERT_TRUE(openMenu());
    keys.tapKeysym(keyUp);
    keys.tapKeysym(keyReturn);
    ASSERT_TRUE(app.process.waitForFinished(20000)) << "the app did not quit";
    EXPECT_EQ(app.process.exitCode(), 0);
}

namespace {

bool logged(const App& app, const QString& piece)
{
    return !app.diagnostics().filter(piece).isEmpty();
}

} // namespace

TEST(MenuSession, WhileRecordingTheControlsStandWhereAudioWas)
{
    const QString home = TestEnvironment::root() + "/menu-recording-user";
    const QString captures = home + "/Captures";
    QDir().mkpath(captures);
    App app(home);
    seedAcceptedUser(app, captures);
    const Input::Shortcut record { 0x0F /* R */, 0x40000 | 0x80000 /* Ctrl+Alt */ };
    app.defaults().set("hotkey_recordScreen", record.storedValue());
    app.start(app.process);
    ASSERT_TRUE(app.process.waitForStarted());

    Desktop display;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return trayIcons(display).size() == 1; }, 120000)) << "no tray icon";
    const Window icon = trayIcons(display).first();
    Input::KeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable());

    // The record shortcut arms the live overlay (waited for by its line: a grab tried meanwhile would take its
    // focus away); a drag picks the area and the Stop item joins the tray.
    ASSERT_TRUE(TestEnvironment::pressUntil([&] { keys.tap(record); },
        [&] { return logged(app, "Hotkey recordScreen"); },
        [&] { return logged(app, "Recording: live selection on"); }))
        << "the record shortcut showed no overlay";
    TestEnvironment::processEvents(700);
    EXPECT_TRUE(X11Clients::keyboardIsGrabbed(display.c));
    display.drag(QPoint(400, 300), QPoint(801, 561));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return trayIcons(display).size() == 2; }, 30000)) << "no Stop item";
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return logged(app, "Recording: started"); }));
    ASSERT_TRUE(trayHasSettled(display, 2)) << "the tray kept moving its icons";

    // The app's own icon: Stop, Pause, Restart and Discard between the captures and Capture Text, no Audio. (The
    // scrolling item between them is dimmed now, too faint for the recognizer.)
    const QStringList controls = {"Capture Full Screen", "Stop Recording", "Pause Recording", "Restart Recording",
        "Discard Recording", "Capture Text"};
    QStringList lines;
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        const auto menu = openMenuOf(display, icon);
        if (menu)
            lines = readMenu(*menu, controls);
        closeMenus(display, keys);
        return !positions(lines, controls).contains(-1);
    }, 60000)) << lines.join(" | ").toStdString() << " icon " << icon.id << " tray " << [&] {
        QStringList out;
        for (const Window& w : trayIcons(display))
            out << QStringLiteral("%1 at %2,%3").arg(w.id).arg(w.frame.x()).arg(w.frame.y());
        return out.join(", ").toStdString();
    }();
    EXPECT_TRUE(lines.filter("Audio").isEmpty()) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines.filter("Record Screen").isEmpty()) << lines.join(" | ").toStdString();

    // Stopped: Record Screen and Audio are back in their place.
    keys.tap(record);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return logged(app, "Recording: stopped by the shortcut"); }, 30000));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return trayIcons(display).size() == 1; }, 30000));
    const QStringList idle = {"Scrolling Capture", "Record Screen", "Audio", "Capture Text"};
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        const auto menu = openMenuOf(display, icon);
        if (menu)
            lines = readMenu(*menu, idle);
        closeMenus(display, keys);
        return !positions(lines, idle).contains(-1);
    }, 60000)) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines.filter("Pause Recording").isEmpty()) << lines.join(" | ").toStdString();
}

TEST(MenuSession, TextsCopiedByAnotherProgramShowInTheClipboardSubmenuAndOneIsPutBack)
{
    const QString home = TestEnvironment::root() + "/menu-clipboard-user";
    App app(home);
    seedAcceptedUser(app, home + "/Captures");
    {
        Defaults::UserDefaults defaults = app.defaults();
        ClipboardSettingsStore(defaults).modify([](ClipboardSettings& s) { s.isEnabled = true; });
    }
    app.start(app.process);
    ASSERT_TRUE(app.process.waitForStarted());

    Desktop display;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return trayIcons(display).size() == 1; }, 120000)) << "no tray icon";
    const Window icon = trayIcons(display).first();
    Input::KeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable());
    // What is on the clipboard when the history opens counts as seen: copies start after the opening.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return logged(app, "Clipboard: opened"); }, 60000))
        << app.diagnostics().join('\n').toStdString();

    // Two texts copied by another program, each kept in turn.
    const QStringList texts = {"juniper lantern", "marble orchard"};
    std::unique_ptr<QProcess> owner;
    for (int i = 0; i < texts.size(); ++i) {
        owner = TestEnvironment::startClipboardCopy(texts[i]);
        ASSERT_TRUE(owner) << "the probe could not copy";
        ASSERT_TRUE(TestEnvironment::waitUntil(
            [&] { return app.diagnostics().filter("Clipboard: kept text").size() == i + 1; }, 30000))
            << app.diagnostics().join('\n').toStdString();
    }

    // The submenu (the ninth item) lists both, newest first; a click on the older one puts it back.
    auto openSubmenu = [&]() -> std::optional<Window> {
        const auto top = openMenuOf(display, icon);
        if (!top)
            return std::nullopt;
        for (int i = 0; i < 9; ++i)
            keys.tapKeysym(keyDown);
        keys.tapKeysym(keyRight);
        return waitFor(20000, [&]() -> std::optional<Window> {
            for (const Window& w : display.popups(100))
                if (w.id != top->id)
                    return w;
            return std::nullopt;
        });
    };
    QStringList lines;
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        const auto submenu = openSubmenu();
        if (submenu)
            lines = readMenu(*submenu, {"marble", "juniper"});
        if (submenu && !positions(lines, {"marble", "juniper"}).contains(-1)) {
            if (const std::optional<QRect> row = findLine(submenu->frame, "juniper"))
                display.click(row->center());
        }
        const bool back = TestEnvironment::waitUntil([&] { return logged(app, "Clipboard: copied back"); }, 3000);
        closeMenus(display, keys);
        return back;
    }, 90000)) << lines.join(" | ").toStdString();
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] { return TestEnvironment::runClipboardProbe({"text"}) == texts.first().toUtf8(); }, 20000));
}

TEST(MenuSession, WithoutATrayTheAppSaysSoOpensSettingsAndAStartWithoutFilesPopsTheMenuUp)
{
    // An X server of our own, with no window manager and so no tray.
    QProcess xvfb;
    QString display;
    for (int number = 140; number < 200 && display.isEmpty(); ++number) {
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            continue;
        xvfb.start("Xvfb", {QStringLiteral(":%1").arg(number), "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        if (xvfb.waitForStarted()
            && TestEnvironment::waitUntil([&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)); }, 10000))
            display = QStringLiteral(":%1").arg(number);
        else if (xvfb.state() != QProcess::NotRunning) {
            xvfb.kill();
            xvfb.waitForFinished();
        }
    }
    ASSERT_FALSE(display.isEmpty()) << "no private X server";
    auto stopX = qScopeGuard([&] {
        xvfb.terminate();
        if (!xvfb.waitForFinished(5000)) {
            xvfb.kill();
            xvfb.waitForFinished();
        }
    });

    const QString home = TestEnvironment::root() + "/no-tray-user";
    App app(home, display);
    seedAcceptedUser(app, home + "/Captures");
    app.start(app.process);
    ASSERT_TRUE(app.process.waitForStarted());

    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        return app.diagnostics().join('\n').contains("No system tray");
    }, 120000)) << "no diagnostics line";
    Desktop desktop(display.toLatin1());
    // The settings window: a managed-size window of ours (no window manager here to frame it).
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        for (const Window& w : desktop.windows())
            if (w.instance == "vantorelle" && !w.overrideRedirect && w.frame.width() >= 400 && w.depth == 0)
                return true;
        return false;
    }, 30000)) << "no settings window";
    for (const Window& w : desktop.windows())
        EXPECT_FALSE(w.instance == "vantorelle" && w.frame.width() <= 64 && w.frame.height() <= 64) << "a tray icon";

    // Started again without files: the running app shows its menu at the pointer.
    app.start(app.second);
    ASSERT_TRUE(app.second.waitForFinished(120000));
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !desktop.popups(280).isEmpty(); }, 20000)) << "no menu";

    // A tray that starts later takes the icon.
    const QString wmHome = home + "/wm";
    QDir().mkpath(wmHome + "/.fluxbox");
    QFile init(wmHome + "/.fluxbox/init");
    ASSERT_TRUE(init.open(QIODevice::WriteOnly));
    init.write("session.screen0.toolbar.visible: true\n"
               "session.screen0.toolbar.tools: iconbar, systemtray\n"
               "session.screen0.rootCommand: true\n");
    init.close();
    QProcess fluxbox;
    QProcessEnvironment wmEnvironment = QProcessEnvironment::systemEnvironment();
    wmEnvironment.insert("DISPLAY", display);
    wmEnvironment.insert("HOME", wmHome);
    wmEnvironment.insert("wpsetters", "true");
    fluxbox.setProcessEnvironment(wmEnvironment);
    fluxbox.start("fluxbox", {"-rc", wmHome + "/.fluxbox/init"});
    ASSERT_TRUE(fluxbox.waitForStarted());
    auto stopWm = qScopeGuard([&] {
        fluxbox.terminate();
        if (!fluxbox.waitForFinished(5000)) {
            fluxbox.kill();
            fluxbox.waitForFinished();
        }
    });
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        for (const Window& w : desktop.windows())
            if (w.instance == "vantorelle" && w.depth >= 1 && w.frame.width() <= 64 && w.frame.height() <= 64)
                return true;
        return false;
    }, 30000)) << "no icon in the tray that came later";
}
