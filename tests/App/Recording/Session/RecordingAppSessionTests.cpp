// Recording as a user does it in the real app, started by the README's run command: the record shortcut, a drag
// on the live overlay, the countdown, the frame and the tray's Stop item, the menu of that item, the question, the
// video in the capture folder and its card, and the quit that waits for the video.
#include "support/AppSession.h"
#include "CoreKit/AppInfo.h"
#include "Platform/Input/Shortcut.h"
#include "RecordingKit/RecordingPreferencesStore.h"

#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using namespace AppSession;
using TestEnvironment::waitUntil;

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
/// capture folder set. Each user is a new one: the tests of this file run in one process, and one test's videos must
/// not count in the next one's folders.
struct AppUser : User {
    QString captures = home + "/Captures";
    QString recordings = dataFolder() + "/Recordings";
    Input::Shortcut record { 0x0F /* R */, 0x40000 | 0x80000 /* Ctrl+Alt */ };

    /// `more` sets what else this user chose.
    explicit AppUser(const std::function<void(Defaults::UserDefaults&)>& more = {})
        : User([] {
            static int users = 0;
            return "user" + QString::number(++users);
        }())
    {
        seedAccepted(captures);
        Defaults::UserDefaults stored = defaults();
        stored.set("hotkey_recordScreen", record.storedValue());
        if (more)
            more(stored);
    }
};

/// The app's alert or question: a framed window of ours titled with the app's name.
std::optional<FoundWindow> alert(Desktop& display)
{
    return display.find([](const FoundWindow& w) {
        return w.ours() && w.topLevel && w.name == AppInfo::displayName() && w.frame.width() > 100;
    });
}

/// Waits until the alert is up and has the keyboard focus: keys typed before go elsewhere.
bool alertHasFocus(Desktop& display)
{
    return waitUntil([&] {
        const auto shown = alert(display);
        return shown && display.focus() == shown->id;
    }, 10000);
}

bool near(QRgb pixel, QRgb colour)
{
    return std::abs(qRed(pixel) - qRed(colour)) + std::abs(qGreen(pixel) - qGreen(colour))
        + std::abs(qBlue(pixel) - qBlue(colour))
        < 60;
}

/// Whether the recording under way has frames on disk: its movie in `recordings` holds a fragment (it is written in
/// fragments of a second at most).
bool hasRecordedFrames(const QString& recordings)
{
    for (const QFileInfo& movie : QDir(recordings).entryInfoList({ "*.mp4" }, QDir::Files)) {
        QFile file(movie.filePath());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains("moof"))
            return true;
    }
    return false;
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
    user.start(app);
    ASSERT_TRUE(app.waitForStarted());
    auto stop = qScopeGuard([&]() { AppSession::kill(app); });

    Desktop display;
    ASSERT_TRUE(waitUntil([&] { return display.trayIcons().size() == 1; }, 120000)) << "no tray icon";
    const FoundWindow mainIcon = display.trayIcons().first();

    ClickTarget below;
    below.setWindowFlag(Qt::FramelessWindowHint);
    below.setGeometry(500, 400, 240, 160);
    below.show();
    ASSERT_TRUE(waitUntil([&] {
        return below.isVisible() && below.windowHandle()->isExposed()
            && display.find([&](const FoundWindow& w) { return w.id == below.winId(); });
    }));

    Input::KeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable());
    TrayMenu trayMenu(display, keys);
    // The shortcut arms the live overlay (it grabs the keyboard); a drag picks the area.
    const QRect area(400, 300, 640, 360);
    ASSERT_TRUE(TestEnvironment::pressUntil([&] { keys.tap(record); }, [&] { return logged("Hotkey recordScreen"); },
        [&] { return logged("Recording: live selection on"); }))
        << "the record shortcut showed no overlay";
    ASSERT_TRUE(display.waitForArmedOverlay());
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
    // Frames on disk before it stops.
    ASSERT_TRUE(waitUntil([&] { return hasRecordedFrames(user.recordings); })) << "nothing recorded";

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
        EXPECT_TRUE(display.waitForArmedOverlay());
        display.drag(area.topLeft(), area.bottomRight() + QPoint(1, 1));
        return waitUntil([&] { return display.trayIcons().size() == 2; }, 20000);
    };
    auto stopItem = [&]() -> xcb_window_t {
        for (const FoundWindow& w : display.trayIcons())
            if (w.id != mainIcon.id)
                return w.id;
        return XCB_NONE;
    };
    // The menu of the Stop item (its right button): the elapsed time, then Stop, Pause or Resume, Restart…, Discard….
    auto chooseFromStopItem = [&](int downs) {
        EXPECT_TRUE(waitUntil([&] { return display.trayIcons().size() == 2 && stopItem() != XCB_NONE; }, 10000));
        EXPECT_TRUE(trayMenu.chooseOnce(TrayMenu::fromTop(downs), stopItem(), 3)) << "no menu";
    };
    ASSERT_TRUE(startRecording()) << "no second recording";
    chooseFromStopItem(2);
    EXPECT_TRUE(waitUntil([&] { return logged("Recording: paused by the menu after"); }, 10000));
    chooseFromStopItem(2);
    EXPECT_TRUE(waitUntil([&] { return logged("Recording: resumed by the menu after"); }, 10000));

    // Discard: Return on the question keeps recording.
    chooseFromStopItem(4);
    ASSERT_TRUE(waitUntil([&] { return logged("Recording: paused by the question"); }, 10000));
    EXPECT_TRUE(alertHasFocus(display)) << "no question";
    keys.tapKeysym(Key::enter);
    EXPECT_TRUE(waitUntil([&] { return logged("Recording: discard declined"); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return logged("Recording: resumed by the question"); }, 10000));
    EXPECT_EQ(display.trayIcons().size(), 2);

    // Restart, confirmed: a new countdown on the same area, the old file gone.
    chooseFromStopItem(3);
    ASSERT_TRUE(waitUntil([&] { return logLines().filter("paused by the question").size() == 2; }, 10000));
    EXPECT_TRUE(alertHasFocus(display)) << "no question";
    keys.tapKeysym(Key::tab); // to Restart
    keys.tapKeysym(Key::space);
    EXPECT_TRUE(waitUntil([&] { return logged("restarting; no file kept"); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return countdown().has_value(); }, 10000)) << "no new countdown";
    EXPECT_TRUE(waitUntil([&] { return logLines().filter("Recording: started, countdown").size() == 3; }, 20000));
    EXPECT_EQ(QDir(home + "/data/com.zelvix.vantorelle/Recordings").entryList({ "*.mp4" }).size(), 1);

    // Discard, confirmed: nothing left in the capture folder or the recordings folder.
    chooseFromStopItem(4);
    ASSERT_TRUE(waitUntil([&] { return logLines().filter("paused by the question").size() == 3; }, 10000));
    EXPECT_TRUE(alertHasFocus(display)) << "no question";
    keys.tapKeysym(Key::tab);
    keys.tapKeysym(Key::space);
    EXPECT_TRUE(waitUntil([&] { return logged("; no file kept") && logLines().filter("no file kept").size() == 2; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return display.trayIcons().size() == 1; }));
    EXPECT_EQ(QDir(captures).entryList({ "*.mp4" }).size(), 1);
    EXPECT_TRUE(QDir(home + "/data/com.zelvix.vantorelle/Recordings").entryList({ "*.mp4" }).isEmpty());

    // Quit from the tray menu while recording: the app ends only once the video is in the capture folder.
    ASSERT_TRUE(startRecording()) << "no last recording";
    ASSERT_TRUE(waitUntil([&] { return hasRecordedFrames(user.recordings); })) << "nothing recorded";
    ASSERT_TRUE(trayMenu.chooseOnce(TrayMenu::fromBottom(1), mainIcon.id)) << "no menu opened";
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
    QProcess app;
    auto stop = qScopeGuard([&]() { AppSession::kill(app); });
    user.startProgram(app, builtApp(), {});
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
        EXPECT_TRUE(display.waitForArmedOverlay());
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
    ASSERT_TRUE(waitUntil([&] { return hasRecordedFrames(user.recordings); })) << "nothing recorded";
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
    ASSERT_TRUE(waitUntil([&] { return hasRecordedFrames(user.recordings); })) << "nothing recorded";
    keys.tap(user.record);
    ASSERT_TRUE(waitUntil([&] { return user.logged("Recording: couldn't move the video into the capture folder"); }, 30000));
    ASSERT_TRUE(alertHasFocus(display)) << "no alert";
    keys.tapKeysym(Key::enter); // OK
    EXPECT_TRUE(waitUntil([&] { return !alert(display).has_value(); }, 10000)) << "the alert stayed";
    EXPECT_EQ(QDir(user.recordings).entryList({ "*.mp4" }).size(), 1);

    // The next launch, with the folder free again, moves it there.
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(30000));
    ASSERT_TRUE(QFile::remove(user.captures));
    user.startProgram(app, builtApp(), {});
    ASSERT_TRUE(app.waitForStarted());
    EXPECT_TRUE(waitUntil([&] { return user.logged("Recording: 1 unfinished recording(s) kept in the capture folder"); }, 60000));
    EXPECT_EQ(QDir(user.captures).entryList({ "*.mp4" }).size(), 1);
    EXPECT_TRUE(QDir(user.recordings).entryList({ "*.mp4" }).isEmpty());
}
