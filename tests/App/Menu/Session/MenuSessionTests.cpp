// The tray menu as a user meets it: a click on the icon in fluxbox's tray, the popup read back with the app's own
// text recognition, items picked by keyboard, the Audio submenu over the session's sound server.
#include "CaptureKit/CapturePreferencesStore.h"
#include "CoreKit/AppInfo.h"
#include "CoreKit/TermsAcceptance.h"
#include "Platform/Async/Run.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Input/KeySynthesizer.h"
#include "Platform/X11/X11Connection.h"
#include "RecognitionKit/TextRecognizer.h"
#include "support/TestEnvironment.h"
#include "support/X11Clients.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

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
            out.append(w);
            walk(w.id, depth + 1, out);
        }
    }
};

/// The lines of an image, top to bottom, as the app's own recognizer reads them (at twice the size: menu text is
/// small).
QStringList readImage(const QImage& image)
{
    // Kept for a look when asked for.
    if (const QString folder = qEnvironmentVariable("VANTORELLE_TEST_ARTIFACTS"); !folder.isEmpty())
        image.save(QStringLiteral("%1/menu-%2x%3.png").arg(folder).arg(image.width()).arg(image.height()));
    const QImage shot = image.scaled(image.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    TextRecognizer recognizer({QStringLiteral("en-US")});
    std::vector<TextLine> lines = Async::waitFor(recognizer.recognizeLines(shot, 2.0));
    std::sort(lines.begin(), lines.end(), [](const TextLine& a, const TextLine& b) { return a.frame.y() < b.frame.y(); });
    QStringList out;
    for (const TextLine& line : lines)
        out.append(line.text);
    return out;
}

QImage grab(const QRect& rect)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

QStringList readScreen(const QRect& rect)
{
    return readImage(grab(rect));
}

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

/// Where each of `titles` stands among `lines` (the first line holding it, after the one before); -1 when missing.
QList<int> positions(const QStringList& lines, const QStringList& titles)
{
    QList<int> found;
    int from = 0;
    for (const QString& title : titles) {
        int at = -1;
        for (int i = from; i < lines.size(); ++i) {
            if (lines[i].contains(title, Qt::CaseInsensitive)) {
                at = i;
                break;
            }
        }
        found.append(at);
        if (at >= 0)
            from = at + 1;
    }
    return found;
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
    auto openMenu = [&]() -> std::optional<Window> {
        display.click(tray->frame.center());
        return waitFor(20000, [&]() -> std::optional<Window> {
            if (!X11Clients::keyboardIsGrabbed(display.c))
                return std::nullopt;
            const QList<Window> popups = display.popups(280);
            return popups.isEmpty() ? std::nullopt : std::optional<Window>(popups.first());
        });
    };
    auto closeMenus = [&]() {
        for (int i = 0; i < 3 && X11Clients::keyboardIsGrabbed(display.c); ++i) {
            keys.tapKeysym(keyEscape);
            TestEnvironment::processEvents(200);
        }
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !X11Clients::keyboardIsGrabbed(display.c); }));
    };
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
    auto openAudio = [&]() -> QStringList {
        const auto top = openMenu();
        if (!top)
            return {};
        for (int i = 0; i < 6; ++i)
            keys.tapKeysym(keyDown);
        keys.tapKeysym(keyRight);
        const auto submenu = waitFor(20000, [&]() -> std::optional<Window> {
            for (const Window& w : display.popups(100))
                if (w.id != top->id)
                    return w;
            return std::nullopt;
        });
        if (!submenu)
            return {};
        QStringList read;
        TestEnvironment::waitUntil([&] {
            read = readScreen(submenu->frame);
            return read.join(' ').contains("None");
        }, 20000);
        return read;
    };
    QStringList audio = openAudio();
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
        audio = openAudio();
        closeMenus();
        return audio.join(' ').contains("Podcast");
    }, 30000)) << audio.join(" | ").toStdString();

    // Quit, the menu's last item.
    ASSERT_TRUE(openMenu());
    keys.tapKeysym(keyUp);
    keys.tapKeysym(keyReturn);
    ASSERT_TRUE(app.process.waitForFinished(20000)) << "the app did not quit";
    EXPECT_EQ(app.process.exitCode(), 0);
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
