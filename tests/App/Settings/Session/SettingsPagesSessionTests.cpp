// The Clipboard and Recording pages of the settings window in the real app, started by the README's run command:
// found and worked through the accessibility bus as a screen reader does, clicked where that bus says a control is,
// with the app's diagnostics lines, stored settings and files as what a user's steps are checked against.
#include "App/Session/AppSession.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "ClipboardKit/ClipboardSettingsStore.h"
#include "CoreKit/AppInfo.h"
#include "CoreKit/TermsAcceptance.h"
#include "Platform/Defaults/UserDefaults.h"
#include "RecordingKit/RecordingPreferencesStore.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace AppSession;

namespace {

constexpr quint32 escapeKey = 0xff1b;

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
        Defaults::UserDefaults defaults = this->defaults();
        defaults.set(TermsAcceptance::versionKey, TermsAcceptance::currentVersion());
        defaults.set("onboardingCompleted", true);
        defaults.set("tipPageOpenedVersion", AppInfo::versionText());
    }

    ~PagesSession() override { stop(); }

    Defaults::UserDefaults defaults() const { return Defaults::UserDefaults(user.settingsFolder(), "com.zelvix.vantorelle"); }

    void start()
    {
        user.start(app);
        ASSERT_TRUE(app.waitForStarted());
        const auto found = waitForTray(display);
        ASSERT_TRUE(found) << "no tray icon";
        tray = *found;
        ASSERT_TRUE(keys.isAvailable());
    }

    void stop()
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished();
        }
    }

    QStringList logLines() const
    {
        QFile file(user.home + "/data/com.zelvix.vantorelle/Diagnostics/diagnostics.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n') : QStringList();
    }
    int logged(const QString& piece) const { return int(logLines().filter(piece).size()); }
    std::string log() const { return logLines().join('\n').right(4000).toStdString(); }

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

    bool menuIsOpen() { return X11Clients::keyboardIsGrabbed(display.c); }

    /// Picks an item of the tray menu by its title.
    bool pickFromMenu(const QString& title)
    {
        return TestEnvironment::waitUntil([&] {
            display.click(tray.frame.center());
            if (!TestEnvironment::waitUntil([&] { return menuIsOpen(); }, 5000))
                return false;
            const bool picked = click("menu item", title);
            if (!picked || !TestEnvironment::waitUntil([&] { return !menuIsOpen(); }, 3000)) {
                for (int i = 0; i < 3 && menuIsOpen(); ++i) {
                    keys.tapKeysym(escapeKey);
                    TestEnvironment::processEvents(200);
                }
                return false;
            }
            return true;
        }, 60000);
    }

    /// Settings, then the page of `section` in its sidebar.
    bool openPage(const QString& section, const QString& control)
    {
        if (!pickFromMenu("Settings"))
            return false;
        if (!waitFor(20000, [&] { return findTitled(display, "Settings"); }))
            return false;
        return TestEnvironment::waitUntil(
            [&] { return click("list item", section) && element("", control, 3000).has_value(); }, 30000);
    }

    User user;
    QProcess app;
    Desktop display;
    FoundWindow tray;
    Input::KeySynthesizer keys;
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

// Disabled until the app is seen on the accessibility bus: started by the run command in the test session, with
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON set, the dump of its elements stays empty (the five copies before it pass), so
// the settings item is never found. Not yet known whether the app or the script's bus lookup is at fault.
TEST_F(ClipboardPageSession, DISABLED_ItemsToKeepAddAppAndTurningOffWithEntries)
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
    ASSERT_TRUE(openPage("Clipboard", "Items to keep")) << [&] {
        QString out;
        TestEnvironment::runAccessible(app.processId(), { "dump" }, &out);
        return out.left(3000).toStdString();
    }();
    QString said;
    ASSERT_TRUE(TestEnvironment::runAccessible(app.processId(), { "set-value", "Items to keep", "2" }, &said))
        << said.toStdString();
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return logged("Clipboard: 3 entries over the limits deleted") == 1; }))
        << log();
    EXPECT_EQ(stored().maximumEntries, 2);

    // Quit from the menu and start again: two entries, and the page shows 2.
    ASSERT_TRUE(pickFromMenu("Quit Vantorelle"));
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
    ASSERT_TRUE(click("push button", "Add App"));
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
    ASSERT_TRUE(element("label", "The 2 items kept are deleted")) << "no question with the count";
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
            const auto item = element("list item", name, 5000, true);
            if (!item) {
                keys.tapKeysym(escapeKey);
                return false;
            }
            display.click(item->frame.center());
            return TestEnvironment::waitUntil([&] {
                const auto microphone = stored().microphone;
                return microphone && microphone->name == name;
            }, 5000);
        }, 60000);
    }

    /// One recording of an area, two seconds long, by the record shortcut; the new video's path.
    QString recordOnce()
    {
        const int selections = logged("Recording: live selection on"), started = logged("Recording: started"),
                  stops = logged("Recording: stopped by the shortcut");
        const QStringList before = QDir(captures).entryList({ "*.mp4" });
        keys.tap(record);
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return logged("Recording: live selection on") > selections; }))
            << log();
        TestEnvironment::processEvents(700);
        EXPECT_TRUE(X11Clients::keyboardIsGrabbed(display.c));
        display.drag(QPoint(400, 300), QPoint(721, 541));
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return logged("Recording: started") > started; }, 30000)) << log();
        // Two seconds of sound: waited for by the clock, which is what the recording measures.
        QDeadlineTimer twoSeconds(2000);
        TestEnvironment::waitUntil([&] { return twoSeconds.hasExpired(); }, 5000);
        keys.tap(record);
        QString video;
        EXPECT_TRUE(TestEnvironment::waitUntil([&] {
            if (logged("Recording: stopped by the shortcut") <= stops)
                return false;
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

// Disabled for the same reason as the clipboard page's test above (written, not yet run through).
TEST_F(RecordingPageSession, DISABLED_AToneOnTheChosenMicrophoneIsRecordedAndTheChoicesSurviveARestart)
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
    ASSERT_TRUE(pickFromMenu("Quit Vantorelle"));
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

    // The Audio submenu, opened by a click on its item.
    bool shown = TestEnvironment::waitUntil([&] {
        display.click(tray.frame.center());
        if (!TestEnvironment::waitUntil([&] { return menuIsOpen(); }, 5000))
            return false;
        click("menu item", "Audio", true);
        // The section's title is a "Microphone" row too: the checked one is the device.
        const bool both = TestEnvironment::waitUntil([&] {
            bool mic = false, sound = false;
            for (const Element& e : elements()) {
                mic = mic || (e.role == "menu item" && e.name == "Microphone" && e.checked);
                sound = sound || (e.role == "menu item" && e.name.startsWith("System Sound") && e.checked);
            }
            return mic && sound;
        }, 5000);
        for (int i = 0; i < 3 && menuIsOpen(); ++i) {
            keys.tapKeysym(escapeKey);
            TestEnvironment::processEvents(200);
        }
        return both;
    }, 60000);
    EXPECT_TRUE(shown) << "the Audio submenu does not show both choices";
}
