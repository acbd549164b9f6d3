// The Clipboard and Recording pages of the settings window in the real app, started by the README's run command:
// found and worked through the accessibility bus as a screen reader does, clicked where that bus says a control is
// (the tray menu, a popup that bus does not list, by keyboard and read with the app's text recognition), with the
// app's diagnostics lines, stored settings and files as what a user's steps are checked against.
#include "support/AppSession.h"
#include "support/ScreenText.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "ClipboardKit/ClipboardSettingsStore.h"
#include "RecordingKit/RecordingPreferencesStore.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

using namespace AppSession;

namespace {

/// One showing element of the app, as the accessibility bus describes it.
struct Element {
    QString role;
    QString name;
    QString value;
    QRect frame;
    bool checked = false;
};

/// A user who accepted the terms, saw the welcome and the tip prompt, with the app started and driven for them.
class PagesSession : public ::testing::Test {
protected:
    explicit PagesSession(const QString& name)
        : user(name)
    {
        // The app started below reads this: it then answers on the accessibility bus.
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        user.seedAccepted();
    }

    ~PagesSession() override { stop(); }

    Defaults::UserDefaults defaults() const { return user.defaults(); }

    void start()
    {
        user.start(app);
        ASSERT_TRUE(app.waitForStarted());
        ASSERT_TRUE(display.waitForTray()) << "no tray icon";
        ASSERT_TRUE(keys.isAvailable());
    }

    void stop() { AppSession::kill(app); }

    QStringList logLines() const { return user.logLines(); }
    int logged(const QString& piece) const { return int(logLines().filter(piece).size()); }
    std::string log() const { return logLines().join('\n').right(4000).toStdString(); }

    /// What the accessibility bus lists of the app, for a failure's message.
    std::string dump()
    {
        QString out;
        TestEnvironment::runAccessible(app.processId(), { "dump" }, &out);
        return out.right(4000).toStdString();
    }

    QList<Element> elements()
    {
        QString out;
        if (!TestEnvironment::runAccessible(app.processId(), { "dump" }, &out))
            return {};
        QList<Element> found;
        for (const QString& line : out.split('\n')) {
            const QStringList cells = line.split('\t');
            if (cells.size() == 8)
                found.append({ cells[0], cells[1], cells[2],
                    QRect(cells[3].toInt(), cells[4].toInt(), cells[5].toInt(), cells[6].toInt()),
                    cells[7] == "checked" });
        }
        return found;
    }

    /// The first showing element with this role (any for "") whose name starts with `name` (is `name`, when
    /// `exact`), once there.
    std::optional<Element> element(const QString& role, const QString& name, int ms = 20000, bool exact = false)
    {
        return waitFor(ms, [&]() -> std::optional<Element> {
            for (const Element& e : elements())
                if ((role.isEmpty() || e.role == role) && (exact ? e.name == name : e.name.startsWith(name))
                    && !e.frame.isEmpty())
                    return e;
            return std::nullopt;
        });
    }

    /// A click in the middle of the element, as a user's.
    bool click(const QString& role, const QString& name, bool exact = false)
    {
        const auto found = element(role, name, 20000, exact);
        if (found)
            display.click(found->frame.center());
        return found.has_value();
    }

    /// The element's own action, as a screen reader runs it: for controls the page may have
    /// scrolled out of sight, where a click would miss them.
    bool press(const QString& role, const QString& name)
    {
        QString said;
        const bool pressed = TestEnvironment::runAccessible(app.processId(), { "press", role, name }, &said);
        EXPECT_TRUE(pressed) << said.toStdString();
        return pressed;
    }

    bool menuIsOpen() { return display.keyboardIsGrabbed(); }

    /// Opens the tray menu and picks the item `fromBottom` rows above its end (1: Quit) by keyboard: the menu is a
    /// popup, which Qt leaves out of what the accessibility bus lists.
    bool pickFromMenu(int fromBottom, const std::function<bool()>& done)
    {
        return trayMenu.choose(TrayMenu::fromBottom(fromBottom), done);
    }

    void closeMenus() { trayMenu.closeAll(); }

    /// Quit Vantorelle, the menu's last item.
    bool quitFromMenu()
    {
        return pickFromMenu(1, [&] { return !menuIsOpen(); });
    }

    /// Settings, then the page of `section` in its sidebar.
    bool openPage(const QString& section, const QString& control)
    {
        // Settings stands above Help (and above Check for Updates…, when the menu has it).
        if (!findTitled(display, "Settings")
            && !pickFromMenu(3, [&] { return findTitled(display, "Settings").has_value(); })
            && !pickFromMenu(4, [&] { return findTitled(display, "Settings").has_value(); }))
            return false;
        return TestEnvironment::waitUntil(
            [&] { return click("list item", section) && element("", control, 3000).has_value(); }, 30000);
    }

    User user;
    QProcess app;
    Desktop display;
    Input::KeySynthesizer keys;
    TrayMenu trayMenu { display, keys };
};

class ClipboardPageSession : public PagesSession {
protected:
    ClipboardPageSession()
        : PagesSession("clipboard-page-user")
    {
    }

    ClipboardSettings stored() const
    {
        Defaults::UserDefaults defaults = this->defaults();
        return ClipboardSettingsStore(defaults).settings();
    }

    /// Copies `text` as the clipboard probe, waiting until the history has done with it (`line` logged once more).
    std::unique_ptr<QProcess> copy(const QString& text, const QString& line, const QProcessEnvironment& environment = {})
    {
        const int before = logged(line);
        auto probe = TestEnvironment::startClipboardCopy(text, environment);
        EXPECT_TRUE(probe) << "the probe could not copy";
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return logged(line) > before; }, 30000)) << log();
        return probe;
    }
};

} // namespace

TEST_F(ClipboardPageSession, ItemsToKeepAddAppAndTurningOffWithEntries)
{
    {
        Defaults::UserDefaults defaults = this->defaults();
        ClipboardSettingsStore(defaults).modify([](ClipboardSettings& s) { s.isEnabled = true; });
    }
    start();
    if (HasFatalFailure())
        return;
    // What is on the clipboard when the history opens counts as seen: copies start after the opening.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return logged("Clipboard: opened") > 0; }, 60000)) << log();

    // Five texts copied by another program, each kept.
    std::unique_ptr<QProcess> owner;
    for (const char* text : { "first copy", "second copy", "third copy", "fourth copy", "fifth copy" })
        owner = copy(text, "Clipboard: kept text");
    ASSERT_EQ(logged("Clipboard: kept text"), 5) << log();

    // Items to keep: 2. The three oldest go at once.
    ASSERT_TRUE(openPage("Clipboard", "Items to keep")) << dump();
    QString said;
    ASSERT_TRUE(TestEnvironment::runAccessible(app.processId(), { "set-value", "Items to keep", "2" }, &said))
        << said.toStdString();
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return logged("Clipboard: 3 entries over the limits deleted") == 1; }))
        << log();
    EXPECT_EQ(stored().maximumEntries, 2);

    // Quit from the menu and start again: two entries, and the page shows 2.
    ASSERT_TRUE(quitFromMenu());
    ASSERT_TRUE(app.waitForFinished(30000)) << "the app did not quit";
    owner.reset();
    start();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return logged("Clipboard: opened, 2 entries") == 1; }, 60000)) << log();
    ASSERT_TRUE(openPage("Clipboard", "Items to keep")) << log();
    const auto field = element("spin button", "Items to keep");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->value.toDouble(), 2.0) << field->value.toStdString();

    // Add App… with the probe's desktop entry: its next copy is not kept.
    const QString applications = user.home + "/data/applications";
    QDir().mkpath(applications);
    const QString entry = applications + "/vantorelle-probe.desktop";
    {
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=Clipboard Probe\nExec=" VANTORELLE_CLIPBOARD_PROBE " copy\n");
    }
    ASSERT_TRUE(press("push button", "Add App"));
    ASSERT_TRUE(element("text", "File name")) << "no file dialog";
    ASSERT_TRUE(TestEnvironment::runAccessible(app.processId(), { "set-text", "text", "File name", entry }, &said))
        << said.toStdString();
    ASSERT_TRUE(click("push button", "Add", true));
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return stored().excludedApps.contains("vantorelle-probe"); }))
        << stored().excludedApps.join(", ").toStdString();
    EXPECT_TRUE(element("label", "Clipboard Probe")) << "the excluded app is not listed by its name";
    QProcessEnvironment launched = QProcessEnvironment::systemEnvironment();
    launched.insert("GIO_LAUNCHED_DESKTOP_FILE", entry);
    owner = copy("an excluded copy", "Clipboard: skipped, from an excluded app (vantorelle-probe)", launched);
    EXPECT_EQ(logged("Clipboard: kept text"), 5) << log();

    // Off with entries: the question names the two, and its Turn Off deletes them and the history's folder.
    ASSERT_TRUE(click("check box", "Keep clipboard history"));
    ASSERT_TRUE(element("label", "The 2 items kept are deleted")) << "no question with the count\n" << dump();
    EXPECT_TRUE(stored().isEnabled);
    ASSERT_TRUE(click("push button", "Turn Off and Delete"));
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return logged("Clipboard: turned off, 2 entries deleted") == 1; }))
        << log();
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&] { return !QFileInfo::exists(user.home + "/data/com.zelvix.vantorelle/Clipboard"); }));
    EXPECT_FALSE(stored().isEnabled);
}

namespace {

QString run(const QString& program, const QStringList& arguments, bool errors = false)
{
    QProcess process;
    if (errors)
        process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAll()).trimmed();
}

/// The loudest sample of one audio track of a video, in dB (−91 for digital silence).
double loudest(const QString& video, int track)
{
    const QString said = run("ffmpeg",
        { "-hide_banner", "-nostats", "-i", video, "-map", QStringLiteral("0:a:%1").arg(track), "-af", "volumedetect",
            "-f", "null", "-" },
        true);
    const QRegularExpressionMatch m = QRegularExpression("max_volume: (-?[0-9.]+|-inf) dB").match(said);
    if (!m.hasMatch())
        return 1000; // no such track
    return m.captured(1) == "-inf" ? -200 : m.captured(1).toDouble();
}

class RecordingPageSession : public PagesSession {
protected:
    RecordingPageSession()
        : PagesSession("recording-page-user")
    {
        QDir().mkpath(captures);
        Defaults::UserDefaults defaults = this->defaults();
        defaults.set("hotkey_recordScreen", record.storedValue());
        CapturePreferencesStore(defaults).modify([&](CapturePreferences& p) { p.saveFolder = QUrl::fromLocalFile(captures); });
        // No countdown: the recording starts with the drag.
        RecordingPreferencesStore(defaults).modify([](RecordingPreferences& p) { p.countdown = RecordingCountdown::none; });
    }

    RecordingPreferences stored() const
    {
        Defaults::UserDefaults defaults = this->defaults();
        return RecordingPreferencesStore(defaults).preferences();
    }

    /// The page's microphone picker: its fourth combo box, after the countdown, frame rate and resolution.
    std::optional<Element> microphonePicker()
    {
        return waitFor(20000, [&]() -> std::optional<Element> {
            QList<Element> boxes;
            for (const Element& e : elements())
                if (e.role == "combo box" && !e.frame.isEmpty())
                    boxes.append(e);
            return boxes.size() >= 4 ? std::optional<Element>(boxes.at(3)) : std::nullopt;
        });
    }

    /// Opens the picker's list and clicks `name` in it.
    bool pickMicrophone(const QString& name)
    {
        return TestEnvironment::waitUntil([&] {
            const auto picker = microphonePicker();
            if (!picker)
                return false;
            display.click(picker->frame.center());
            // The box's rows are listed also while its list is closed, at the screen's corner; the open list's
            // rows stand in a column under the box's own left edge.
            const auto item = waitFor(5000, [&]() -> std::optional<Element> {
                for (const Element& e : elements())
                    if (e.role == "list item" && e.name == name && std::abs(e.frame.left() - picker->frame.left()) <= 8)
                        return e;
                return std::nullopt;
            });
            if (!item) {
                keys.tapKeysym(Key::escape);
                return false;
            }
            display.click(item->frame.center());
            return TestEnvironment::waitUntil([&] {
                const auto microphone = stored().microphone;
                return microphone && microphone->name == name;
            }, 5000);
        }, 60000);
    }

    /// How marked the image cells of the Audio submenu's rows are: the number of pixels off the menu's background
    /// left of each title.
    struct AudioRows {
        int systemSound = 0;
        int microphone = 0;
        int quiet = 0;
    };

    /// Opens the tray menu's Audio submenu by keyboard, with the selection moved off its first row, and measures
    /// its rows; closed again by the caller.
    std::optional<AudioRows> readAudioSubmenu()
    {
        // Audio is the sixth item.
        const auto submenu = trayMenu.openSubmenu(QList<quint32>(6, Key::down) << Key::right);
        if (!submenu)
            return std::nullopt;
        keys.tapKeysym(Key::down);

        std::optional<AudioRows> measured;
        TestEnvironment::waitUntil([&] {
            const QImage image = ScreenText::grab(submenu->frame);
            const std::vector<TextLine> lines = ScreenText::recognize(image);
            QStringList texts;
            for (const TextLine& line : lines)
                texts.append(line.text);
            // The section's title reads "Microphone" too: the device is the row after None.
            const QList<int> at = ScreenText::positions(texts, { "System Sound", "None", "Microphone", "Quiet" });
            if (at.contains(-1))
                return false;
            auto background = [&](const TextLine& line) {
                return image.pixel(image.width() - 4, int(line.frame.center().y()));
            };
            auto marked = [&](const TextLine& line) {
                const QRgb paper = background(line);
                const int middle = int(line.frame.center().y());
                int count = 0;
                for (int y = std::max(0, middle - 10); y <= std::min(image.height() - 1, middle + 10); ++y)
                    for (int x = 0; x < std::min(int(line.frame.left()) - 2, 30); ++x) {
                        const QRgb p = image.pixel(x, y);
                        if (std::max({ std::abs(qRed(p) - qRed(paper)), std::abs(qGreen(p) - qGreen(paper)),
                                std::abs(qBlue(p) - qBlue(paper)) })
                            > 8)
                            ++count;
                    }
                return count;
            };
            const TextLine& sound = lines[size_t(at[0])];
            const TextLine& quiet = lines[size_t(at[3])];
            // Until the selection has left the first row, its highlight covers the row.
            if (background(sound) != background(quiet))
                return false;
            measured = AudioRows { marked(sound), marked(lines[size_t(at[2])]), marked(quiet) };
            return true;
        }, 20000);
        return measured;
    }

    /// One recording of an area, six seconds long, by the record shortcut; the new video's path.
    QString recordOnce()
    {
        const int selections = logged("Recording: live selection on"), started = logged("Recording: started"),
                  stops = logged("Recording: stopped by the shortcut");
        const QStringList before = QDir(captures).entryList({ "*.mp4" });
        // A press of the shortcut was lost once, right after Settings closed: pressed again until the app answers.
        auto tapUntil = [&](const QString& line, int count, int patience) {
            return TestEnvironment::waitUntil([&] {
                keys.tap(record);
                return TestEnvironment::waitUntil([&] { return logged(line) > count; }, patience);
            }, 60000);
        };
        EXPECT_TRUE(tapUntil("Recording: live selection on", selections, 10000))
            << "focus " << display.focus() << "\n" << log();
        // The overlay holds the keyboard once it takes a drag.
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return display.keyboardIsGrabbed(); }));
        display.drag(QPoint(400, 300), QPoint(721, 541));
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return logged("Recording: started") > started; }, 30000)) << log();
        // Six seconds, by the clock, which is what the recording measures: sound is handed on once the server's
        // delay has settled, or after three seconds of it, and a shorter recording on a loaded machine kept none.
        QDeadlineTimer seconds(6000);
        TestEnvironment::waitUntil([&] { return seconds.hasExpired(); }, 10000);
        // The line comes once the file is written.
        EXPECT_TRUE(tapUntil("Recording: stopped by the shortcut", stops, 30000)) << log();
        QString video;
        EXPECT_TRUE(TestEnvironment::waitUntil([&] {
            for (const QString& file : QDir(captures).entryList({ "*.mp4" }))
                if (!before.contains(file))
                    video = captures + "/" + file;
            return !video.isEmpty();
        }, 60000)) << log();
        return video;
    }

    QString captures = user.home + "/Captures";
    const Input::Shortcut record { 0x0F /* R */, 0x40000 | 0x80000 /* Ctrl+Alt */ };
};

} // namespace

TEST_F(RecordingPageSession, AToneOnTheChosenMicrophoneIsRecordedAndTheChoicesSurviveARestart)
{
    // A silent source of our own, and a tone into the sound card behind the session's "Microphone".
    auto load = [](const QStringList& arguments) { return run("pactl", QStringList { "load-module" } + arguments); };
    const QString sink = load({ "module-null-sink", "sink_name=page_quiet_sink", "rate=48000" });
    const QString quiet = load({ "module-remap-source", "source_name=page_quiet", "master=page_quiet_sink.monitor",
        "source_properties=device.description=Quiet" });
    const QString tone = load({ "module-sine", "sink=vantorelle_voice", "frequency=440" });
    auto unload = qScopeGuard([&] {
        for (const QString& module : { tone, quiet, sink })
            if (!module.isEmpty())
                run("pactl", { "unload-module", module });
    });
    ASSERT_FALSE(sink.isEmpty() || quiet.isEmpty() || tone.isEmpty()) << "pactl could not load the modules";

    start();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(openPage("Recording", "Record the")) << log();

    // The silent source chosen, and the system's sound on: its track is the second.
    ASSERT_TRUE(pickMicrophone("Quiet")) << "could not pick the silent source";
    ASSERT_TRUE(click("check box", "Record the"));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return stored().recordsSystemAudio; }));
    const auto settings = findTitled(display, "Settings");
    ASSERT_TRUE(settings);
    display.close(settings->id);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !findTitled(display, "Settings"); }));
    const QString quietVideo = recordOnce();
    ASSERT_FALSE(quietVideo.isEmpty());
    EXPECT_EQ(run("ffprobe", { "-v", "error", "-select_streams", "a", "-show_entries", "stream=index", "-of", "csv=p=0",
                                   quietVideo })
                  .split('\n')
                  .size(),
        2)
        << "not two audio tracks";
    EXPECT_LT(loudest(quietVideo, 0), -60) << "the silent source's track has sound";

    // "Microphone" chosen: its voice track carries the tone.
    ASSERT_TRUE(openPage("Recording", "Record the")) << log();
    ASSERT_TRUE(pickMicrophone("Microphone")) << "could not pick the microphone";
    display.close(findTitled(display, "Settings")->id);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !findTitled(display, "Settings"); }));
    const QString toneVideo = recordOnce();
    ASSERT_FALSE(toneVideo.isEmpty());
    EXPECT_GT(loudest(toneVideo, 0), -40) << "no tone on the voice track";

    // Quit and start again: the page and the Audio submenu show both choices.
    ASSERT_TRUE(quitFromMenu());
    ASSERT_TRUE(app.waitForFinished(60000)) << "the app did not quit";
    start();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(openPage("Recording", "Record the")) << log();
    const auto systemSound = element("check box", "Record the");
    ASSERT_TRUE(systemSound);
    EXPECT_TRUE(systemSound->checked);
    const auto picker = microphonePicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->name, "Microphone");
    display.close(findTitled(display, "Settings")->id);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !findTitled(display, "Settings"); }));

    // The Audio submenu: both choices checked there too.
    QString marks;
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        const std::optional<AudioRows> rows = readAudioSubmenu();
        closeMenus();
        if (!rows)
            return false;
        marks = QStringLiteral("System Sound %1, Microphone %2, Quiet %3")
                    .arg(rows->systemSound)
                    .arg(rows->microphone)
                    .arg(rows->quiet);
        // A checked row's image sits on a sunken panel: far more of its cell is off the menu's background than
        // in an unchecked row's.
        return rows->microphone > 2.5 * rows->quiet && rows->systemSound > 2.5 * rows->quiet;
    }, 60000)) << "the Audio submenu does not show both choices: " << marks.toStdString();
}
