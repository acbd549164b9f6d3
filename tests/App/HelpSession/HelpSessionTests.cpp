// The welcome window and the problem report as a user meets them: the app started by the README's run command in
// the test session's desktop, the screen read back with our own text recognition.
#include "Platform/Async/Run.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Input/KeySynthesizer.h"
#include "Platform/X11/X11Connection.h"
#include "RecognitionKit/TextRecognizer.h"
#include "support/TestEnvironment.h"
#include "support/X11Clients.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QScopeGuard>
#include <QUrl>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

namespace {

// One viewable X window as a single walk of the tree found it. `frame` is in root coordinates and
// stays empty when the server no longer answers for the window.
struct Window {
    xcb_window_t id = 0;
    QString name;
    QString instance;
    QRect frame;
    bool topLevel = false;
};

/// The display as another X client sees it: its windows, their pixels, the pointer.
class Screen {
public:
    // Walks the whole tree anew on each call, so the list is a snapshot: windows opened, moved or
    // closed later are not in it. A parent comes before its children.
    QList<Window> windows()
    {
        QList<Window> result;
        walk(c.root(), 0, result);
        return result;
    }

    // Takes the first match in tree order. The width test passes over small helper windows that
    // carry the same title, since the callers click in the frame or read its text.
    std::optional<Window> named(const QString& prefix)
    {
        for (const Window& w : windows())
            if (w.name.startsWith(prefix) && w.frame.width() > 50)
                return w;
        return std::nullopt;
    }

    // Reads the root window, so the picture holds whatever covers the area at that moment, not
    // just the window the area was taken from. The server refuses an area that reaches beyond the
    // screen, and the result is then a null image.
    QImage grab(const QRect& area)
    {
        const auto reply = X11::reply(c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, c.root(), int16_t(area.x()), int16_t(area.y()),
                uint16_t(area.width()), uint16_t(area.height()), ~0u),
            xcb_get_image_reply);
        if (!reply)
            return {};
        // This QImage only borrows the reply's buffer, which goes away with `reply`. The copy
        // gives the caller pixels of its own.
        const QImage image(xcb_get_image_data(reply.get()), area.width(), area.height(), QImage::Format_RGB32);
        return image.copy();
    }

    /// The lines our recognizer reads in an area, with frames in display coordinates.
    QList<std::pair<QString, QRect>> read(const QRect& area)
    {
        // Twice the size: the interface's small text reads far better.
        const QImage image = grab(area).scaled(area.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QList<std::pair<QString, QRect>> lines;
        for (const TextLine& line : Async::waitFor(TextRecognizer().recognizeLines(image, 1.0))) {
            const QRectF f = line.frame;
            // The recognizer's frames are in the doubled picture, so they are halved before the
            // area's corner is added: a line at x 120 in an area starting at x 300 lies at 300 +
            // 60 = 360 on the display.
            lines.append({ line.text, QRect(area.x() + int(f.x() / 2), area.y() + int(f.y() / 2), int(f.width() / 2),
                                          int(f.height() / 2)) });
        }
        return lines;
    }

    void move(QPoint at)
    {
        // The trailing 0 makes the motion absolute, so `at` is a position on the root window. The
        // flush is needed because xcb otherwise keeps the request in its buffer during the wait.
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, c.root(), int16_t(at.x()), int16_t(at.y()), 0);
        xcb_flush(c);
        TestEnvironment::processEvents(100);
    }

    // Button events carry no position of their own: the server delivers them where the pointer is.
    // That is why the move must come first and be flushed.
    void click(QPoint at)
    {
        move(at);
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
        TestEnvironment::processEvents(100);
    }

    X11::Connection c;

private:
    // Accepts a property of whatever type. The length is counted in 32-bit units, so at most 4096
    // bytes are read; a property that is not set gives an empty array, as a failed request does.
    QByteArray property(xcb_window_t window, xcb_atom_t atom)
    {
        const auto reply
            = X11::reply(c, xcb_get_property(c, 0, window, atom, XCB_ATOM_ANY, 0, 1024), xcb_get_property_reply);
        if (!reply)
            return {};
        return QByteArray(
            static_cast<const char*>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()));
    }

    // Adds the viewable windows below `window` to `out`, depth first. A window may close between
    // two requests, so each reply is checked. Skipping a window that is not viewable skips its
    // subtree too, and nothing is lost by that, as a window is viewable only when all its
    // ancestors are mapped.
    void walk(xcb_window_t window, int depth, QList<Window>& out)
    {
        const auto tree = X11::reply(c, xcb_query_tree(c, window), xcb_query_tree_reply);
        if (!tree)
            return;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const auto attributes
                = X11::reply(c, xcb_get_window_attributes(c, children[i]), xcb_get_window_attributes_reply);
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            Window found;
            found.id = children[i];
            found.name = QString::fromUtf8(property(children[i], XCB_ATOM_WM_NAME));
            // WM_CLASS holds two strings, instance then class, each ended by a zero byte; the
            // first part is the instance.
            found.instance = QString::fromLatin1(property(children[i], XCB_ATOM_WM_CLASS).split('\0').value(0));
            // Depth 0 is a child of the root and depth 1 a child of that, so a client window still
            // counts as top level after a window manager has put it into a frame. A tray icon
            // embedded deeper in a panel does not.
            found.topLevel = depth <= 1;
            const auto geometry = X11::reply(c, xcb_get_geometry(c, children[i]), xcb_get_geometry_reply);
            // A window's geometry gives its position relative to its parent, so the corner is
            // translated to the root to get display coordinates.
            const auto origin = X11::reply(
                c, xcb_translate_coordinates(c, children[i], c.root(), 0, 0), xcb_translate_coordinates_reply);
            if (geometry && origin)
                found.frame = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
            out.append(found);
            walk(children[i], depth + 1, out);
        }
    }
};

// Polls `probe` until its value converts to true. An optional therefore ends the wait as soon as
// it holds something, whatever that is. The time is checked only between probes, so a slow one,
// such as a screen reading, can overrun `ms`. Events are processed between the tries.
template <typename Probe>
auto waitFor(int ms, const Probe& probe) -> decltype(probe())
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (auto value = probe())
            return value;
        TestEnvironment::processEvents(200);
    }
    // One last try after the deadline, so that something which came true during the final pause
    // still counts.
    return probe();
}

// Counts occurrences, not lines, because the recognizer may join neighbouring texts into one line.
// Case matters: "not granted" adds nothing to the count of "Granted".
int count(const QList<std::pair<QString, QRect>>& lines, const QString& word)
{
    int n = 0;
    for (const auto& line : lines)
        n += line.first.count(word);
    return n;
}

/// One run of the app for a user whose folders sit under `home`.
class App {
public:
    App(const QString& home, const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home);
        environment.insert("XDG_CONFIG_HOME", home + "/config");
        environment.insert("XDG_DATA_HOME", home + "/data");
        environment.insert("XDG_CACHE_HOME", home + "/cache");
        environment.insert("XDG_RUNTIME_DIR", home + "/runtime");
        environment.insert("VANTORELLE_BUILD_DIR", VANTORELLE_BUILD_DIR);
        // The home's own bin folder comes first, so the xdg-email written by prepareHome is found
        // before an installed one.
        environment.insert("PATH", home + "/bin:" + environment.value("PATH"));
        // Drops a platform plugin chosen for the test process, which the app would otherwise
        // inherit.
        environment.remove("QT_QPA_PLATFORM");
        // LC_ALL would override LANG, and the tests look for English labels.
        environment.remove("LC_ALL");
        environment.insert("LANG", "en_US.UTF-8");
        // Applied last, so a test's own values win over the ones set above.
        for (const QString& key : extra.keys())
            environment.insert(key, extra.value(key));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start("bash", { VANTORELLE_RUN_SCRIPT });
    }
    ~App() { stop(); }

    // Asks the process to end, and kills it if it is still there after 20 seconds. It does nothing
    // once the process has ended, so the destructor can follow an explicit call.
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
        }
    }

    // Recognizes the icon by its instance name, by lying deeper in the tree than top-level windows
    // do, and by measuring at most 64 pixels each way. The other windows of the app fail one of
    // the last two tests.
    bool trayIconShown(Screen& screen)
    {
        return bool(waitFor(120000, [&]() -> std::optional<Window> {
            for (const Window& w : screen.windows())
                if (w.instance == "vantorelle" && !w.topLevel && w.frame.width() <= 64 && w.frame.height() <= 64)
                    return w;
            return std::nullopt;
        }));
    }

    QProcess process;
};

// Creates the folders that App's environment points to, so it has to run before App is constructed
// with the same `home`.
QString prepareHome(const QString& name)
{
    const QString home = TestEnvironment::root() + "/" + name;
    for (const char* dir : { "/config/com.zelvix.vantorelle", "/data", "/cache", "/runtime", "/bin" })
        QDir().mkpath(home + dir);
    QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A stand-in mail program that keeps what it was given.
    QFile mailer(home + "/bin/xdg-email");
    mailer.open(QIODevice::WriteOnly);
    // The argument count is written before the URL, so a test that has seen text in mail-url can
    // rely on mail-count being there.
    mailer.write("#!/bin/sh\nprintf '%s\\n' \"$#\" > \"$HOME/mail-count\"\nprintf '%s' \"$1\" > \"$HOME/mail-url\"\n");
    mailer.close();
    mailer.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return home;
}

// Looks in the folder that App's XDG_CONFIG_HOME leads to. The optional keeps "nothing stored yet"
// apart from a stored false.
std::optional<bool> storedCompleted(const QString& home)
{
    Defaults::UserDefaults defaults(home + "/config/com.zelvix.vantorelle", "com.zelvix.vantorelle");
    return defaults.boolean("onboardingCompleted");
}

} // namespace

TEST(HelpSession, WelcomeWindowShowsEveryPermissionGrantedAndContinueEndsOnboardingForGood)
{
    const QString home = prepareHome("first");
    Screen screen;
    Input::KeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable());
    {
        // The block ends the first run: App's destructor stops the process before the second
        // launch uses the same home.
        App app(home);
        ASSERT_TRUE(app.trayIconShown(screen)) << "no tray icon";
        const auto terms = waitFor(20000, [&] { return screen.named("Terms of Use"); });
        ASSERT_TRUE(terms) << "no terms window";
        // Synthesized keys name no window and go to whichever has the focus, so the click comes
        // before them.
        screen.click(terms->frame.center());
        keys.tapKeysym(0xff09); // Tab
        keys.tapKeysym(0x20); // Space
        keys.tapKeysym(0xff09);
        keys.tapKeysym(0x20);
        keys.tapKeysym(0xff0d); // Return

        const auto welcome = waitFor(30000, [&] { return screen.named("Welcome to Vantorelle"); });
        ASSERT_TRUE(welcome) << "no welcome window after the terms";
        // Every permission of this session is there: four rows read "Granted".
        QList<std::pair<QString, QRect>> lines;
        const bool fourGranted = bool(waitFor(30000, [&]() -> std::optional<bool> {
            // Looks the window up again for each reading, as it may have moved or changed size; if
            // it is not found, the frame seen first is used.
            lines = screen.read(screen.named("Welcome to Vantorelle").value_or(*welcome).frame);
            return count(lines, "Granted") == 4 ? std::optional<bool>(true) : std::nullopt;
        }));
        QStringList read;
        for (const auto& line : lines)
            read.append(line.first);
        ASSERT_TRUE(fourGranted) << read.join(" | ").toStdString();

        // Continue, by its label on the screen: the right end of the button row (Later may be read on the same line).
        const auto button = std::find_if(
            lines.begin(), lines.end(), [](const auto& l) { return l.first.contains("Continue"); });
        ASSERT_NE(button, lines.end()) << read.join(" | ").toStdString();
        // Aims 20 pixels inside the right end, not at the middle. If the line was read as one text
        // spanning x 400 to 599, its middle near 499 could fall on Later or between the buttons,
        // while 579 is within Continue.
        screen.click(QPoint(button->second.right() - 20, button->second.center().y()));
        ASSERT_TRUE(waitFor(20000, [&] { return storedCompleted(home); })) << "Continue stored nothing";
        // The probe is turned round: it yields a value only when the window is gone.
        EXPECT_TRUE(waitFor(20000, [&]() -> std::optional<bool> {
            return screen.named("Welcome to Vantorelle") ? std::nullopt : std::optional<bool>(true);
        }));
    }
    // The next launch shows no welcome window.
    App again(home);
    ASSERT_TRUE(again.trayIconShown(screen));
    // Absence cannot be polled for, so the app gets a fixed time after its tray icon appears
    // before the windows are looked for.
    TestEnvironment::processEvents(3000);
    EXPECT_FALSE(screen.named("Welcome to Vantorelle"));
    EXPECT_FALSE(screen.named("Terms of Use"));
}

TEST(HelpSession, WithoutASoundServerTheMicrophoneOffersItsButtonAndTheReportMailsTheSummary)
{
    const QString home = prepareHome("nosound");
    {
        // A user who accepted the terms but never finished the welcome window.
        Defaults::UserDefaults defaults(home + "/config/com.zelvix.vantorelle", "com.zelvix.vantorelle");
        // Both values are stored before App starts, so the launch goes straight to the welcome
        // window and no terms need to be accepted by key.
        defaults.set("termsAcceptedVersion", "2026-11-19.2");
        defaults.set("termsAcceptedAt", QDateTime::currentDateTimeUtc());
    }
    QProcessEnvironment extra;
    // Names a socket that nothing creates in the fresh runtime folder, so connecting to a sound
    // server fails even where the session has one.
    extra.insert("PULSE_SERVER", "unix:" + home + "/runtime/no-such-server");
    Screen screen;
    Input::KeySynthesizer keys;
    App app(home, extra);
    ASSERT_TRUE(app.trayIconShown(screen));
    const auto welcome = waitFor(30000, [&] { return screen.named("Welcome to Vantorelle"); });
    ASSERT_TRUE(welcome) << "no welcome window";
    QList<std::pair<QString, QRect>> lines;
    const bool micButton = bool(waitFor(30000, [&]() -> std::optional<bool> {
        lines = screen.read(welcome->frame);
        // Both counts must hold in the same reading: three permissions granted and exactly one row
        // with the button.
        return count(lines, "Granted") == 3 && count(lines, "Open Settings") == 1 ? std::optional<bool>(true) : std::nullopt;
    }));
    QStringList read;
    for (const auto& line : lines)
        read.append(line.first);
    ASSERT_TRUE(micButton) << read.join(" | ").toStdString();

    // Help › Report a Problem… from the tray menu, found by their labels.
    const auto tray = waitFor(5000, [&]() -> std::optional<Window> {
        for (const Window& w : screen.windows())
            if (w.instance == "vantorelle" && !w.topLevel && w.frame.width() <= 64 && w.frame.height() <= 64)
                return w;
        return std::nullopt;
    });
    ASSERT_TRUE(tray);
    // Finds a menu item by its label and gives the point to click. Windows in `known` are passed
    // over, so only menus opened since that list was taken are read.
    auto menuItem = [&](const QString& label, const QList<xcb_window_t>& known) -> std::optional<QPoint> {
        return waitFor(20000, [&]() -> std::optional<QPoint> {
            for (const Window& w : screen.windows()) {
                if (!w.topLevel || w.instance != "vantorelle" || known.contains(w.id) || w.frame.height() < 40)
                    continue;
                // The item's image before its title may be read as a stray character or two.
                const QRegularExpression title(QStringLiteral("^\\W{0,3}\\w?\\W{0,2}") + QRegularExpression::escape(label));
                for (const auto& line : screen.read(w.frame))
                    if (title.match(line.first.trimmed()).hasMatch())
                        return line.second.center();
            }
            return std::nullopt;
        });
    };
    // Must be taken before the click on the icon; otherwise the new menu would itself count as
    // known and be skipped.
    QList<xcb_window_t> before;
    for (const Window& w : screen.windows())
        before.append(w.id);
    screen.click(tray->frame.center());
    const auto help = menuItem("Help", before);
    ASSERT_TRUE(help) << "no Help item in the tray menu";
    // Taken with the first menu open, so the next search reads only the submenu that Help opens.
    QList<xcb_window_t> withMenu;
    for (const Window& w : screen.windows())
        withMenu.append(w.id);
    screen.click(*help);
    const auto report = menuItem("Report a Problem", before + withMenu);
    ASSERT_TRUE(report) << "no Report a Problem item";
    screen.click(*report);

    const auto alert = waitFor(30000, [&] { return screen.named("Report a Problem"); });
    ASSERT_TRUE(alert) << "no report alert";
    const auto summary = waitFor(30000, [&]() -> std::optional<QString> {
        QStringList text;
        for (const auto& line : screen.read(alert->frame))
            text.append(line.first);
        const QString joined = text.join('\n');
        return joined.contains("not granted") ? std::optional<QString>(joined) : std::nullopt;
    });
    ASSERT_TRUE(summary) << "the summary does not say the microphone is not granted";
    // The click gives the alert the keyboard before Return is sent.
    screen.click(alert->frame.topLeft() + QPoint(20, 20));
    keys.tapKeysym(0xff0d); // Return: Write Email

    const auto url = waitFor(30000, [&]() -> std::optional<QString> {
        QFile file(home + "/mail-url");
        // The shell creates the file before printf writes to it, so an empty file means the URL is
        // still to come.
        if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
            return std::nullopt;
        return QString::fromUtf8(file.readAll());
    });
    ASSERT_TRUE(url) << "the mail program was not started";
    QFile countFile(home + "/mail-count");
    ASSERT_TRUE(countFile.open(QIODevice::ReadOnly));
    // A count of 1 shows that the whole URL arrived as a single argument.
    EXPECT_EQ(countFile.readAll().trimmed(), "1");
    ASSERT_TRUE(url->startsWith("mailto:support@zelvix.com?subject=")) << url->toStdString();
    // Everything after the first question mark. For "subject=A%20B&body=C" the sections below give
    // "A B" as the subject and "C" as the body.
    const QString query = url->section('?', 1);
    EXPECT_TRUE(QUrl::fromPercentEncoding(query.section('&', 0, 0).section('=', 1).toLatin1()).startsWith("Problem with Vantorelle "));
    const QString body = QUrl::fromPercentEncoding(query.section('&', 1).section('=', 1).toLatin1());
    EXPECT_TRUE(body.startsWith("What happened, and what were you doing just before?\n\n\n\nVantorelle ")) << body.toStdString();
    EXPECT_TRUE(body.contains("\nMicrophone: not granted\n")) << body.toStdString();
    EXPECT_TRUE(body.endsWith("\nDiagnostics (paste them here with Ctrl+V):\n")) << body.toStdString();
    // The log is on the clipboard, under its header line.
    const QByteArray clipboard = TestEnvironment::runClipboardProbe({ "read", "text/plain" });
    EXPECT_TRUE(clipboard.startsWith("Vantorelle ")) << clipboard.left(200).toStdString();
    EXPECT_TRUE(clipboard.contains("Terms of use")) << clipboard.left(400).toStdString();
}
