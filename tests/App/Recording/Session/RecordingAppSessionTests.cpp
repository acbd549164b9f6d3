// Recording as a user does it in the real app, started by the README's run command: the record shortcut, a drag
// on the live overlay, the countdown, the frame and the tray's Stop item, the menu of that item, the question, the
// video in the capture folder and its card, and the quit that waits for the video.
#include "CaptureKit/CapturePreferencesStore.h"
#include "CoreKit/AppInfo.h"
#include "CoreKit/TermsAcceptance.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Input/KeySynthesizer.h"
#include "Platform/Input/Shortcut.h"
#include "Platform/X11/X11Connection.h"
#include "RecordingKit/RecordingPreferencesStore.h"
#include "support/TestEnvironment.h"
#include "support/X11Clients.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

namespace {

using TestEnvironment::waitUntil;

struct FoundWindow {
    xcb_window_t id = 0;
    QString name;
    QString instance;
    QRect frame;
    bool topLevel = false;
    bool overrideRedirect = false;
};

/// The display as another X client sees it, and a user's pointer on it.
class Desktop {
public:
    QList<FoundWindow> windows()
    {
        QList<FoundWindow> result;
        walk(c.root(), 0, result);
        return result;
    }
    QList<FoundWindow> ours()
    {
        QList<FoundWindow> result;
        for (const FoundWindow& w : windows())
            if (w.instance == "vantorelle")
                result.append(w);
        return result;
    }
    /// Our icons in the tray: small windows embedded in the window manager's tray.
    QList<FoundWindow> trayIcons()
    {
        QList<FoundWindow> result;
        for (const FoundWindow& w : ours())
            if (!w.topLevel && w.frame.width() <= 64 && w.frame.height() <= 64 && w.frame.width() > 4)
                result.append(w);
        return result;
    }
    void moveTo(QPoint p) { fake(XCB_MOTION_NOTIFY, 0, p); }
    void click(QPoint at, int button = 1)
    {
        moveTo(at);
        fake(XCB_BUTTON_PRESS, uint8_t(button));
        fake(XCB_BUTTON_RELEASE, uint8_t(button));
    }
    void drag(QPoint from, QPoint to)
    {
        moveTo(from);
        fake(XCB_BUTTON_PRESS, 1);
        for (int step = 1; step <= 8; ++step)
            moveTo(from + (to - from) * step / 8);
        fake(XCB_BUTTON_RELEASE, 1);
    }

    X11::Connection c;

private:
    void fake(uint8_t type, uint8_t detail, QPoint at = {})
    {
        xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? c.root() : XCB_NONE,
            int16_t(at.x()), int16_t(at.y()), 0);
        xcb_flush(c);
        TestEnvironment::processEvents(40);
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
            const auto attributes = X11::reply(c, xcb_get_window_attributes(c, child), xcb_get_window_attributes_reply);
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            FoundWindow found;
            found.id = child;
            found.name = QString::fromUtf8(property(child, XCB_ATOM_WM_NAME));
            found.instance = QString::fromLatin1(property(child, XCB_ATOM_WM_CLASS).split('\0').value(0));
            found.topLevel = depth <= 1;
            found.overrideRedirect = attributes->override_redirect;
            const auto geometry = X11::reply(c, xcb_get_geometry(c, child), xcb_get_geometry_reply);
            const auto origin
                = X11::reply(c, xcb_translate_coordinates(c, child, c.root(), 0, 0), xcb_translate_coordinates_reply);
            if (geometry && origin)
                found.frame = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
            // A window outside the screen (an overlay panel waiting there for its next showing) is seen by nobody.
            const xcb_screen_t* screen = c.screen();
            if (!found.frame.intersects(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels)))
                continue;
            out.append(found);
            walk(child, depth + 1, out);
        }
    }
};

/// A window of the test below the recorded area that counts the clicks reaching it.
class ClickTarget : public QWidget {
public:
    int clicks = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(230, 230, 230));
        painter.fillRect(rect().adjusted(20, 20, -20, -20), QColor(200, 40, 40));
    }
};

QString run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    const QByteArray out = process.readAllStandardOutput();
    if (output)
        *output = out;
    return QString::fromUtf8(out).trimmed();
}

/// A user of the app with a home of their own: a record shortcut, the terms accepted and the tip prompt seen, the
/// capture folder set; the app started for them, their diagnostics log read back. Each user is a new one: the tests
/// of this file run in one process, and one test's videos must not count in the next one's folders.
struct AppUser {
    QString home = [] {
        static int users = 0;
        return TestEnvironment::root() + "/user" + QString::number(++users);
    }();
    QString captures = home + "/Captures";
    QString recordings = home + "/data/com.zelvix.vantorelle/Recordings";
    QString diagnostics = home + "/data/com.zelvix.vantorelle/Diagnostics/diagnostics.log";
    Input::Shortcut record { 0x0F /* R */, 0x40000 | 0x80000 /* Ctrl+Alt */ };

    /// `more` sets what else this user chose.
    explicit AppUser(const std::function<void(Defaults::UserDefaults&)>& more = {})
    {
        QDir().mkpath(captures);
        QDir().mkpath(home + "/config/com.zelvix.vantorelle");
        QDir().mkpath(home + "/runtime");
        QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Defaults::UserDefaults defaults(home + "/config/com.zelvix.vantorelle", "com.zelvix.vantorelle");
        defaults.set("hotkey_recordScreen", record.storedValue());
        defaults.set("onboardingCompleted", true);
        // The tip prompt of a first quit is another test's: this user has seen it.
        defaults.set("tipPageOpenedVersion", AppInfo::versionText());
        defaults.set(TermsAcceptance::versionKey, TermsAcceptance::currentVersion());
        defaults.set(TermsAcceptance::dateKey, QDateTime::currentDateTimeUtc());
        CapturePreferencesStore store(defaults);
        store.modify([&](CapturePreferences& p) { p.saveFolder = QUrl::fromLocalFile(captures); });
        if (more)
            more(defaults);
    }

    QStringList logLines() const
    {
        QFile file(diagnostics);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n') : QStringList();
    }
    bool logged(const QString& piece) const { return !logLines().filter(piece).isEmpty(); }

    void start(QProcess& app, const QString& program, const QStringList& arguments) const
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
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(program, arguments);
    }
};

bool near(QRgb pixel, QRgb colour)
{
    return std::abs(qRed(pixel) - qRed(colour)) + std::abs(qGreen(pixel) - qGreen(colour))
        + std::abs(qBlue(pixel) - qBlue(colour))
        < 60;
}

} // namespace

TEST(RecordingAppSession, RecordFromTheShortcutToTheVideoCardThenPauseQuestionRestartDiscardAndQuitWhileRecording)
{
    // A user who accepted the terms and set a record shortcut and a capture folder.
    const AppUser user;
    const QString& home = user.home;
    const QString& captures = user.captures;
    const Input::Shortcut& record = user.record;
    auto logLines = [&]() { return user.logLines(); };
    auto logged = [&](const QString& piece) { return user.logged(piece); };

    QProcess app;
    user.start(app, "bash", { VANTORELLE_RUN_SCRIPT });
    ASSERT_TRUE(app.waitForStarted());
    auto stop = qScopeGuard([&]() {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished();
        }
    });

    Desktop display;
    ASSERT_TRUE(waitUntil([&] { return display.trayIcons().size() == 1; }, 120000)) << "no tray icon";
    const FoundWindow mainIcon = display.trayIcons().first();

    ClickTarget below;
    below.setWindowFlag(Qt::FramelessWindowHint);
    below.setGeometry(500, 400, 240, 160);
    below.show();
    ASSERT_TRUE(waitUntil([&] { return below.isVisible() && below.windowHandle()->isExposed(); }));
    TestEnvironment::processEvents(300);

    Input::KeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable());
    // The shortcut arms the live overlay (it grabs the keyboard); a drag picks the area.
    const QRect area(400, 300, 640, 360);
    ASSERT_TRUE(waitUntil(
        [&] {
            if (X11Clients::keyboardIsGrabbed(display.c))
                return true;
            keys.tap(record);
            TestEnvironment::processEvents(1000);
            return X11Clients::keyboardIsGrabbed(display.c);
        },
        60000))
        << "the record shortcut showed no overlay";
    display.drag(area.topLeft(), area.bottomRight() + QPoint(1, 1));

    // The countdown over the area's centre, then the Stop item in the tray and the frame around the area.
    const auto countdown = [&]() -> std::optional<FoundWindow> {
        for (const FoundWindow& w : display.ours())
            if (w.frame.size() == QSize(200, 214))
                return w;
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return countdown().has_value(); }, 20000)) << "no countdown";
    EXPECT_LE((countdown()->frame.topLeft() + QPoint(100, 88) - area.center()).manhattanLength(), 3);
    ASSERT_TRUE(waitUntil([&] { return display.trayIcons().size() == 2; }, 20000)) << "no Stop item in the tray";
    EXPECT_FALSE(countdown().has_value());
    const auto frame = [&]() -> std::optional<FoundWindow> {
        for (const FoundWindow& w : display.ours())
            if (w.frame.size() == area.size() + QSize(6, 6))
                return w;
        return std::nullopt;
    };
    ASSERT_TRUE(frame()) << "no frame";
    EXPECT_EQ(frame()->frame.topLeft(), area.topLeft() - QPoint(3, 3));
    EXPECT_TRUE(logged("Recording: started, countdown 3 s"));
    const QStringList selected = logLines().filter("Recording: an area, ");
    ASSERT_EQ(selected.size(), 1);
    const QRegularExpressionMatch size = QRegularExpression("(\\d+)\u00d7(\\d+) px").match(selected.first());
    ASSERT_TRUE(size.hasMatch());

    // A click inside the area reaches the window below.
    display.click(below.geometry().center());
    EXPECT_TRUE(waitUntil([&] { return below.clicks == 1; }, 5000));
    TestEnvironment::processEvents(1500);

    // The same shortcut stops: the video in the capture folder, and its card.
    QSet<xcb_window_t> shownBefore;
    for (const FoundWindow& w : display.ours())
        shownBefore.insert(w.id);
    keys.tap(record);
    QString video;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList files = QDir(captures).entryList({ "Vantorelle *.mp4" });
            if (files.isEmpty() || !logged("Recording: stopped by the shortcut after"))
                return false;
            video = captures + "/" + files.first();
            return true;
        },
        30000))
        << "no video";
    EXPECT_TRUE(QRegularExpression("^Vantorelle \\d{4}-\\d{2}-\\d{2} \\d{2}\\.\\d{2}\\.\\d{2}\\.mp4$")
                    .match(QFileInfo(video).fileName())
                    .hasMatch());
    EXPECT_TRUE(waitUntil([&] { return display.trayIcons().size() == 1 && !frame(); }));
    // The card: a new window of ours, neither the countdown's nor the frame's.
    EXPECT_TRUE(waitUntil([&] {
        for (const FoundWindow& w : display.ours())
            if (!shownBefore.contains(w.id) && w.frame.width() >= 80 && w.frame.height() >= 60
                && w.frame.size() != QSize(200, 214))
                return true;
        return false;
    })) << "no card";
    EXPECT_FALSE(logged("no first frame for the card"));
    EXPECT_EQ(run("ffprobe", { "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of",
                                  "csv=p=0", video }),
        QStringLiteral("%1,%2").arg(size.captured(1), size.captured(2)));
    QByteArray pixels;
    run("ffmpeg", { "-v", "error", "-i", video, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-" }, &pixels);
    const int width = size.captured(1).toInt(), height = size.captured(2).toInt();
    ASSERT_EQ(pixels.size(), width * height * 3);
    int framed = 0;
    auto pixel = [&](int x, int y) {
        const uchar* p = reinterpret_cast<const uchar*>(pixels.constData()) + (y * width + x) * 3;
        return qRgb(p[0], p[1], p[2]);
    };
    for (int x = 0; x < width; ++x)
        for (const int y : { 0, 1, height - 2, height - 1 })
            framed += near(pixel(x, y), qRgb(0xE2, 0xB7, 0x7F)) || near(pixel(x, y), qRgb(0x1B, 0x31, 0x49));
    for (int y = 0; y < height; ++y)
        for (const int x : { 0, 1, width - 2, width - 1 })
            framed += near(pixel(x, y), qRgb(0xE2, 0xB7, 0x7F)) || near(pixel(x, y), qRgb(0x1B, 0x31, 0x49));
    EXPECT_EQ(framed, 0) << "frame colours on the video's edges";

    // Again, now driven from the Stop item's menu: pause and resume, then the question.
    auto startRecording = [&]() {
        // Waits for the overlay's own line: a grab tried by the test while the overlay comes up would take its
        // focus away, and it would close.
        const int selections = logLines().filter("Recording: live selection on").size();
        keys.tap(record);
        EXPECT_TRUE(waitUntil([&] { return logLines().filter("Recording: live selection on").size() > selections; }, 20000));
        TestEnvironment::processEvents(700);
        EXPECT_TRUE(X11Clients::keyboardIsGrabbed(display.c));
        display.drag(area.topLeft(), area.bottomRight() + QPoint(1, 1));
        return waitUntil([&] { return display.trayIcons().size() == 2; }, 20000);
    };
    auto stopItem = [&]() {
        for (const FoundWindow& w : display.trayIcons())
            if (w.id != mainIcon.id)
                return w;
        return FoundWindow {};
    };
    // The menu: the elapsed time, then Stop, Pause or Resume, Restart…, Discard….
    auto chooseFromStopItem = [&](int downs) {
        // A new item may still be settling into the tray: it is found afresh for each try.
        bool opened = false;
        for (int attempt = 0; attempt < 4 && !opened; ++attempt) {
            waitUntil([&] { return display.trayIcons().size() == 2 && stopItem().id != 0; }, 10000);
            TestEnvironment::processEvents(300);
            display.click(stopItem().frame.center(), 3);
            opened = waitUntil([&] { return X11Clients::keyboardIsGrabbed(display.c); }, 3000);
        }
        EXPECT_TRUE(opened) << "no menu";
        for (int i = 0; i < downs; ++i)
            keys.tapKeysym(0xff54); // Down
        keys.tapKeysym(0xff0d); // Return
        TestEnvironment::processEvents(300);
    };
    ASSERT_TRUE(startRecording()) << "no second recording";
    chooseFromStopItem(2);
    EXPECT_TRUE(waitUntil([&] { return logged("Recording: paused by the menu after"); }, 10000));
    chooseFromStopItem(2);
    EXPECT_TRUE(waitUntil([&] { return logged("Recording: resumed by the menu after"); }, 10000));

    // Discard: Return on the question keeps recording.
    chooseFromStopItem(4);
    ASSERT_TRUE(waitUntil([&] { return logged("Recording: paused by the question"); }, 10000));
    TestEnvironment::processEvents(500);
    keys.tapKeysym(0xff0d);
    EXPECT_TRUE(waitUntil([&] { return logged("Recording: discard declined"); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return logged("Recording: resumed by the question"); }, 10000));
    EXPECT_EQ(display.trayIcons().size(), 2);

    // Restart, confirmed: a new countdown on the same area, the old file gone.
    chooseFromStopItem(3);
    ASSERT_TRUE(waitUntil([&] { return logLines().filter("paused by the question").size() == 2; }, 10000));
    TestEnvironment::processEvents(500);
    keys.tapKeysym(0xff09); // Tab to Restart
    keys.tapKeysym(0x20); // Space
    EXPECT_TRUE(waitUntil([&] { return logged("restarting; no file kept"); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return countdown().has_value(); }, 10000)) << "no new countdown";
    EXPECT_TRUE(waitUntil([&] { return logLines().filter("Recording: started, countdown").size() == 3; }, 20000));
    EXPECT_EQ(QDir(home + "/data/com.zelvix.vantorelle/Recordings").entryList({ "*.mp4" }).size(), 1);

    // Discard, confirmed: nothing left in the capture folder or the recordings folder.
    chooseFromStopItem(4);
    ASSERT_TRUE(waitUntil([&] { return logLines().filter("paused by the question").size() == 3; }, 10000));
    TestEnvironment::processEvents(500);
    keys.tapKeysym(0xff09);
    keys.tapKeysym(0x20);
    EXPECT_TRUE(waitUntil([&] { return logged("; no file kept") && logLines().filter("no file kept").size() == 2; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return display.trayIcons().size() == 1; }));
    EXPECT_EQ(QDir(captures).entryList({ "*.mp4" }).size(), 1);
    EXPECT_TRUE(QDir(home + "/data/com.zelvix.vantorelle/Recordings").entryList({ "*.mp4" }).isEmpty());

    // Quit from the tray menu while recording: the app ends only once the video is in the capture folder.
    ASSERT_TRUE(startRecording()) << "no last recording";
    TestEnvironment::processEvents(1000);
    // The tray may have moved the icons when the Stop item came: the app's own icon is found again.
    QRect mainIconFrame;
    for (const FoundWindow& w : display.trayIcons())
        if (w.id == mainIcon.id)
            mainIconFrame = w.frame;
    ASSERT_FALSE(mainIconFrame.isEmpty());
    display.click(mainIconFrame.center());
    ASSERT_TRUE(waitUntil([&] { return X11Clients::keyboardIsGrabbed(display.c); })) << "no menu opened";
    keys.tapKeysym(0xff52); // Up: Quit
    keys.tapKeysym(0xff0d);
    // The app first finishes the video and moves it: long on a slow machine.
    ASSERT_TRUE(app.waitForFinished(120000)) << "the app did not quit";
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_EQ(QDir(captures).entryList({ "*.mp4" }).size(), 2);
    EXPECT_TRUE(logged("Recording: stopped by quitting after"));
}

TEST(RecordingAppSession, AMissingMicrophoneAndACaptureFolderThatCannotBeWritten)
{
    // A user whose chosen microphone is not connected, recording without a countdown.
    const AppUser user([](Defaults::UserDefaults& defaults) {
        RecordingPreferencesStore store(defaults);
        store.modify([](RecordingPreferences& p) {
            p.microphone = MicrophoneChoice { "vantorelle_gone_mic", "Gone Mic" };
            p.countdown = RecordingCountdown::none;
        });
    });
    const QString binary = QStringLiteral(VANTORELLE_BUILD_DIR "/bin/vantorelle");
    QProcess app;
    auto stop = qScopeGuard([&]() {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished();
        }
    });
    user.start(app, binary, {});
    ASSERT_TRUE(app.waitForStarted());
    Desktop display;
    ASSERT_TRUE(waitUntil([&] { return display.trayIcons().size() == 1; }, 60000)) << "no tray icon";
    Input::KeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable());
    const QRect area(400, 300, 320, 240);
    auto startRecording = [&]() {
        // Tapped again until the overlay comes: the app takes its shortcut a moment after its tray icon shows.
        const int selections = user.logLines().filter("Recording: live selection on").size();
        const int presses = user.logLines().filter("Hotkey recordScreen").size();
        EXPECT_TRUE(TestEnvironment::pressUntil([&] { keys.tap(user.record); },
            [&] { return user.logLines().filter("Hotkey recordScreen").size() > presses; },
            [&] { return user.logLines().filter("Recording: live selection on").size() > selections; }));
        TestEnvironment::processEvents(700);
        display.drag(area.topLeft(), area.bottomRight() + QPoint(1, 1));
        return waitUntil([&] { return display.trayIcons().size() == 2; }, 20000);
    };
    auto ourWindows = [&]() {
        QSet<xcb_window_t> ids;
        for (const FoundWindow& w : display.ours())
            ids.insert(w.id);
        return ids;
    };

    // Without the chosen microphone: recorded without voice, the card and then the notice that names it.
    ASSERT_TRUE(startRecording()) << "no recording";
    EXPECT_TRUE(user.logged("Recording: no voice, notConnected(\"Gone Mic\")"));
    const QString streamLine = user.logLines().filter("Recording: stream started").value(0);
    EXPECT_FALSE(streamLine.contains("microphone")) << streamLine.toStdString();
    TestEnvironment::processEvents(1000);
    const QSet<xcb_window_t> shownBefore = ourWindows();
    keys.tap(user.record);
    ASSERT_TRUE(waitUntil([&] {
        return user.logged("Recording: stopped by the shortcut after") && QDir(user.captures).entryList({ "*.mp4" }).size() == 1;
    }, 30000)) << "no video";
    EXPECT_TRUE(waitUntil([&] { return (ourWindows() - shownBefore).size() >= 2; })) << "no card and notice";
    const QString video = user.captures + "/" + QDir(user.captures).entryList({ "*.mp4" }).first();
    EXPECT_FALSE(run("ffprobe", { "-v", "error", "-show_entries", "stream=channels", "-of", "csv=p=0", video })
                     .split('\n')
                     .contains("1"))
        << "a voice track";

    // A file where the capture folder was: the move alert, the video left in the recordings folder.
    ASSERT_TRUE(QDir().rename(user.captures, user.home + "/Captures before"));
    QFile blocking(user.captures);
    ASSERT_TRUE(blocking.open(QIODevice::WriteOnly));
    blocking.close();
    ASSERT_TRUE(startRecording()) << "no second recording";
    TestEnvironment::processEvents(1000);
    keys.tap(user.record);
    ASSERT_TRUE(waitUntil([&] { return user.logged("Recording: couldn't move the video into the capture folder"); }, 30000));
    const auto alert = [&]() -> std::optional<FoundWindow> {
        for (const FoundWindow& w : display.ours())
            if (w.topLevel && w.name == AppInfo::displayName() && w.frame.width() > 100)
                return w;
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return alert().has_value(); }, 10000)) << "no alert";
    TestEnvironment::processEvents(500);
    keys.tapKeysym(0xff0d); // Return: OK
    EXPECT_TRUE(waitUntil([&] { return !alert().has_value(); }, 10000)) << "the alert stayed";
    EXPECT_EQ(QDir(user.recordings).entryList({ "*.mp4" }).size(), 1);

    // The next launch, with the folder free again, moves it there.
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(30000));
    ASSERT_TRUE(QFile::remove(user.captures));
    user.start(app, binary, {});
    ASSERT_TRUE(app.waitForStarted());
    EXPECT_TRUE(waitUntil([&] { return user.logged("Recording: 1 unfinished recording(s) kept in the capture folder"); }, 60000));
    EXPECT_EQ(QDir(user.captures).entryList({ "*.mp4" }).size(), 1);
    EXPECT_TRUE(QDir(user.recordings).entryList({ "*.mp4" }).isEmpty());
}
