/*
 * Builds the whole application on fake platform services and checks what launching, accepting the
 * terms, shortcuts, captures, handed-over files and quitting do to it. The fixture fills an
 * AppPlatform with fakes, wraps it in an AppEnvironment and gives that to an AppDelegate. Tests
 * then drive the delegate or its environment and read the outcome from the fakes' counters, the
 * environment's state and the diagnostics log on disk. Much of the work finishes on the event
 * loop, so such results are waited for. The tests at the end need no composition: they cover the
 * hand-over between two starts and the translated texts.
 */
#include "App/Clipboard/HistoryPanel.h"
#include "App/Common/AppStyle.h"
#include "App/Help/HelpActions.h"
#include "App/Settings/SettingsTexts.h"
#include "App/Shell/AppDelegate.h"
#include "App/Shell/AppEnvironment.h"
#include "App/Shell/SingleInstance.h"
#include "ClipboardKit/ClipboardSettingsStore.h"
#include "Platform/Async/FakeClock.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Input/FakeKeyGrabber.h"
#include "Platform/Input/GlobalShortcuts.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Session/FakePermissionProvider.h"
#include "Platform/SystemLog/SystemLog.h"
#include "support/CaptureFakes.h"
#include "support/TestEnvironment.h"
#include "translations/Translations.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPromise>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyle>
#include <QtConcurrent>

#include <gtest/gtest.h>

namespace {

// The delegate lives in the test body and the clock and settings in the fixture, so the plain
// pointers the platform holds to them stay valid until the delegate is gone.
class AppShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Isolation comes first, because the settings path on the next line is formed from the
        // test root.
        TestEnvironment::isolate();
        defaults = std::make_unique<Defaults::UserDefaults>(TestEnvironment::root() + "/config", "com.zelvix.vantorelle");
    }

    /// The composition on fakes; `accepted` seeds the stored terms acceptance.
    std::unique_ptr<AppDelegate> makeDelegate(bool accepted)
    {
        // The acceptance is stored before the environment is built, as if an earlier run had left
        // it. When `accepted` is false nothing is written, and the terms gate stays closed.
        if (accepted)
            defaults->set("termsAcceptedVersion", TermsAcceptance::currentVersion());
        AppPlatform platform;
        // The settings and the clock are lent, not handed over: the fixture keeps owning them.
        platform.defaults = defaults.get();
        platform.clock = &clock;
        platform.pasteboard = std::make_shared<Pasteboard::FakePasteboard>();
        auto permissions = std::make_shared<FakePermissionProvider>();
        // With every permission granted, a missing one can't be the reason a flow stops.
        for (Permission permission : Permission::allCases())
            permissions->setStatus(permission, PermissionStatus::granted);
        platform.permissionProvider = permissions;
        // The grabber, capturer and recognizer are also kept in the fixture, so that tests can
        // press keys, hold captures and read call counts after the platform has been moved away.
        grabber = std::make_shared<Input::FakeKeyGrabber>();
        platform.keyGrabber = grabber;
        capturer = std::make_shared<FakeCapturer>();
        // A new QImage of this kind has undefined pixels, hence the fill on the next line.
        capturer->display.image = QImage(40, 30, QImage::Format_ARGB32_Premultiplied);
        capturer->display.image.fill(Qt::darkCyan);
        platform.capturer = capturer;
        platform.overlays = std::make_shared<FakeOverlays>();
        platform.preview = std::make_shared<FakePreview>();
        recognizer = std::make_shared<FakeRecognizer>();
        platform.recognizer = recognizer;
        platform.applications = std::make_shared<FakeApplications>();
        platform.alerts = std::make_shared<FakeAlerts>();
        platform.fileManager = std::make_shared<FileManager::FakeFileManager>();
        // A fixed point keeps the tests independent of where the machine's own pointer is.
        platform.pointerLocation = []() { return std::optional<QPointF>(QPointF(10, 10)); };
        platform.activate = [this]() {
            ++activations;
            // An empty std::function throws when called, and few tests set this one.
            if (onActivate)
                onActivate();
        };
        auto delegate = std::make_unique<AppDelegate>(std::make_unique<AppEnvironment>(std::move(platform)));
        // The delegate has an activation hook of its own. It is silenced here and doesn't add to
        // `activations`, which counts the platform's hook alone.
        delegate->activate = []() {};
        return delegate;
    }

    // Reads the log afresh at each call and returns the messages without what precedes them. A log
    // that doesn't exist yet gives an empty list, which is also how a test sees that nothing was
    // logged.
    QStringList diagnosticsLines() const
    {
        QFile file(qEnvironmentVariable("XDG_DATA_HOME") + "/com.zelvix.vantorelle/Diagnostics/diagnostics.log");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // The first double space ends the prefix: found at index 8, it makes the message start
            // at index 10. Later double spaces stay in the message, and lines without one are
            // dropped, such as the empty piece after the last line break.
            const int separator = line.indexOf("  ");
            if (separator >= 0)
                lines.append(QString::fromUtf8(line.mid(separator + 2)));
        }
        return lines;
    }

    // Counts entries equal to the whole text, not those that contain it. Tests that know just a
    // part of a message use filter() on the lines instead.
    int countLines(const QString& text) const { return diagnosticsLines().count(text); }

    Async::FakeClock clock;
    int activations = 0;
    // Runs inside the platform's activation, after the count has gone up, so a test can look at
    // the app at that very moment.
    std::function<void()> onActivate;
    std::unique_ptr<Defaults::UserDefaults> defaults;
    std::shared_ptr<Input::FakeKeyGrabber> grabber;
    std::shared_ptr<FakeCapturer> capturer;
    std::shared_ptr<FakeRecognizer> recognizer;
};

// countLines() compares whole messages, so the terms version written in these two texts must
// follow the one the app logs.
const QString notAccepted = QStringLiteral(
    "Terms of use 2026-11-19.2 not accepted yet: shortcuts, capture and clipboard history wait");
const QString started = QStringLiteral("Terms of use 2026-11-19.2 accepted: services started");

} // namespace

// First in this file: a later test may load the image plugins through Qt's own icons.
TEST(AppStyleTest, TheToolbarArrowsAndTheClearButtonAreQtsOwnImagesReadWithoutLoadingAnImagePlugin)
{
    // Linux lists the files mapped into the process here, with their paths, and Qt keeps its image
    // plugins in a folder named imageformats. A loaded plugin therefore shows up by its path.
    const auto imagePluginsMapped = [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
    };
    // A plugin loaded earlier would make the last check fail whatever the style does, so the test
    // is skipped.
    if (imagePluginsMapped())
        GTEST_SKIP() << "an image format plugin is loaded already";
    AppStyle style(QApplication::style()->name());
    const QIcon horizontal = style.standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    const QIcon vertical = style.standardIcon(QStyle::SP_ToolBarVerticalExtensionButton);
    // The same arrow in three sizes: 8 by 5, then doubled to 16 by 10 and again to 32 by 20.
    EXPECT_EQ(horizontal.availableSizes(), (QList<QSize> { { 8, 5 }, { 16, 10 }, { 32, 20 } }));
    EXPECT_EQ(vertical.availableSizes().size(), 3);
    EXPECT_EQ(style.standardIcon(QStyle::SP_LineEditClearButton).availableSizes(), QList<QSize> { QSize(16, 16) });
    EXPECT_FALSE(imagePluginsMapped());
}

// The terms are accepted here, so the one thing still missing is the launch call. Whatever runs at
// this point was started by a constructor.
TEST_F(AppShellTest, BuildingTheCompositionStartsNothing)
{
    auto delegate = makeDelegate(true);
    auto& env = delegate->environment();
    EXPECT_FALSE(env.hotkeys().isBound());
    EXPECT_FALSE(env.clipboard().isStarted());
    EXPECT_EQ(capturer->prewarmCalls, 0);
    EXPECT_FALSE(env.capture().hasCurrent());
    EXPECT_TRUE(diagnosticsLines().isEmpty());
    // Forming the store folders creates nothing on disk.
    EXPECT_TRUE(AppEnvironment::pinsDirectory().endsWith("/com.zelvix.vantorelle/Pins"));
    // Asking for the path must not create the folder, so its absence is checked after the path has
    // been formed.
    EXPECT_FALSE(QDir(AppEnvironment::pinsDirectory()).exists());
    EXPECT_EQ(AppEnvironment::pinStrings().percent(75), QStringLiteral("75%"));
    // Editors remember their styles in the one store the app keeps.
    EXPECT_EQ(env.editors().defaultsStore.data(), &env.editorDefaults());
}

TEST_F(AppShellTest, TheTermsGateHoldsTheServicesBackUntilAcceptanceThenStartsThemOnce)
{
    auto delegate = makeDelegate(false);
    auto& env = delegate->environment();
    delegate->applicationDidFinishLaunching();
    EXPECT_FALSE(delegate->servicesStarted());
    EXPECT_FALSE(env.hotkeys().isBound());
    EXPECT_FALSE(env.clipboard().isStarted());
    EXPECT_EQ(countLines(notAccepted), 1);
    EXPECT_EQ(countLines(started), 0);

    // The checks follow without turning the event loop: accepting must start the services before
    // accept() returns.
    env.terms().accept(QDateTime::currentDateTime());
    EXPECT_TRUE(delegate->servicesStarted());
    EXPECT_TRUE(env.hotkeys().isBound());
    EXPECT_TRUE(env.clipboard().isStarted());
    EXPECT_EQ(capturer->prewarmCalls, 1);

    // Both ways in are tried a second time, another acceptance and a direct start. The log line
    // and the prewarm count must stay at 1.
    env.terms().accept(QDateTime::currentDateTime());
    delegate->startServices();
    EXPECT_EQ(countLines(started), 1);
    EXPECT_EQ(capturer->prewarmCalls, 1);
    const QStringList lines = diagnosticsLines();
    // indexOf() gives -1 for a missing line, which would pass as "earlier". The counts checked
    // above show that both lines are there.
    EXPECT_LT(lines.indexOf(notAccepted), lines.indexOf(started));
}

TEST_F(AppShellTest, ALaunchWithAcceptedTermsStartsTheServicesAtOnce)
{
    auto delegate = makeDelegate(true);
    delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(delegate->servicesStarted());
    EXPECT_EQ(countLines(started), 1);
    EXPECT_EQ(countLines(notAccepted), 0);
}

// An area capture comes first, to show that a capture as such doesn't load the recognizer. Two
// text captures follow, and the count goes from 0 to 1 and stays there.
TEST_F(AppShellTest, TextRecognitionLoadsAtTheFirstTextCaptureNotAtLaunch)
{
    auto delegate = makeDelegate(true);
    auto& env = delegate->environment();
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(delegate->servicesStarted());
    EXPECT_EQ(recognizer->prewarms, 0);

    env.capture().startAreaCapture();
    // A capture started while another is current is ignored, so each one must end before the next
    // begins.
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return !env.capture().hasCurrent(); }));
    EXPECT_EQ(recognizer->prewarms, 0);

    for (int capture = 0; capture < 2; ++capture) {
        env.capture().startTextCapture();
        ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return !env.capture().hasCurrent(); }));
    }
    EXPECT_EQ(recognizer->prewarms, 1);
}

TEST_F(AppShellTest, TheWindowsAreWarmedUpOnceTheLaunchHasSettledNotAtLaunch)
{
    ClipboardSettings history;
    history.isEnabled = true;
    // The history is switched on in the stored settings before the stores are built, so that they
    // read it as a user's earlier choice.
    defaults->set(ClipboardSettingsStore::defaultsKey, history.encoded());
    auto delegate = makeDelegate(true);
    auto& env = delegate->environment();
    int settingsWarmUps = 0;
    // The counter takes the place of the settings window's warm-up and must be set before the
    // launch that leads to it.
    delegate->warmUpSettings = [&]() { ++settingsWarmUps; };
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(delegate->servicesStarted());
    // The launch call has returned but the event loop hasn't turned yet, so no window may have
    // been made.
    EXPECT_EQ(env.historyPanel().panel(), nullptr);
    EXPECT_FALSE(env.editors().isPrewarmed());

    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return settingsWarmUps > 0; }));
    EXPECT_TRUE(TestEnvironment::waitUntil([&]() { return env.historyPanel().isPrewarmed(); }));
    ASSERT_NE(env.historyPanel().panel(), nullptr);
    EXPECT_FALSE(env.historyPanel().panel()->isVisible());
    // The clock is stepped at each poll, not once before the wait, so a warm-up that begins to
    // wait on it later is released as well. A step of zero length is enough.
    EXPECT_TRUE(TestEnvironment::waitUntil([&]() {
        clock.advance(Async::Duration::zero()); // the editor's warm-up waits on the app's clock
        return env.editors().isPrewarmed();
    }));
    // Checked after the other warm-ups, so that a second run in the meantime would be noticed.
    EXPECT_EQ(settingsWarmUps, 1);

    // Opened afterwards, the panel is the one made ahead.
    HistoryPanel* made = env.historyPanel().panel();
    env.historyPanel().show();
    // Comparing the pointers shows that show() used the panel at hand and didn't build another.
    EXPECT_EQ(env.historyPanel().panel(), made);
    env.historyPanel().close(QStringLiteral("test"));
}

TEST_F(AppShellTest, FilesHandedOverBeforeAcceptanceAreRefusedAndTheTermsWindowComes)
{
    auto delegate = makeDelegate(false);
    auto& env = delegate->environment();
    delegate->applicationDidFinishLaunching();
    delegate->openUrls({QUrl::fromLocalFile("/tmp/a.png"), QUrl::fromLocalFile("/tmp/b.mp4")});
    EXPECT_EQ(countLines("Asked to open 2 file(s) before the terms of use are accepted, ignored"), 1);
    // The tray has not handed over its action yet: the request waits and runs once when it does.
    ASSERT_TRUE(bool(env.termsWindow().pending));
    int opened = 0;
    env.termsWindow().setOpenWindow([&]() { ++opened; });
    // The first call has used up the waiting request, so this one finds nothing to run and
    // `opened` stays at 1.
    env.termsWindow().setOpenWindow([&]() { ++opened; });
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(countLines("Terms window opened after a launch with files"), 1);

    // Accepting later does not open the dropped files.
    env.terms().accept(QDateTime::currentDateTime());
    // Files opened late would show up only on the event loop, so it is given some turns before
    // their absence is checked.
    TestEnvironment::processEvents(20);
    EXPECT_EQ(diagnosticsLines().filter("Asked to open an image").size(), 0);

    // With the terms accepted, files are sorted by extension without regard to case: c.PNG is
    // logged as .png, while notes.txt gets a refusal of its own.
    delegate->openUrls({QUrl::fromLocalFile("/tmp/c.PNG"), QUrl::fromLocalFile("/tmp/notes.txt")});
    EXPECT_EQ(countLines("Asked to open an image (.png)"), 1);
    EXPECT_EQ(countLines("Asked to open something that isn't a PNG, JPEG, HEIC or MP4 (.txt), ignored"), 1);
    // The image is missing: its opening ends in an alert, which the test waits for rather than leave the opening
    // running, and then closes.
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* alert = qobject_cast<QMessageBox*>(window)) {
                // Deleting a window can destroy others in this list of plain pointers, so the loop
                // is left right after it.
                delete alert;
                return true;
            }
        }
        return false;
    }));
    // The reason follows the colon and differs between systems, so only the fixed start of the
    // message is searched for.
    EXPECT_EQ(diagnosticsLines().filter("Editor: couldn't open an image: ").size(), 1);
}

TEST_F(AppShellTest, QuitIsImmediateWhenIdleAndWaitsForARunningFlow)
{
    auto delegate = makeDelegate(true);
    auto& env = delegate->environment();
    EXPECT_EQ(delegate->applicationShouldTerminate(), AppDelegate::TerminateReply::now);

    // The spy is in place before the quit is asked for, so that a reply sent too early would be
    // counted.
    QSignalSpy replies(delegate.get(), &AppDelegate::replyToApplicationShouldTerminate);
    // The state is set by hand: no recording runs, and the coordinator just reports that one does.
    env.recording().setState(RecordingCoordinator::State::recording);
    EXPECT_EQ(delegate->applicationShouldTerminate(), AppDelegate::TerminateReply::later);
    TestEnvironment::processEvents(20);
    EXPECT_EQ(replies.count(), 0);
    // The recording's own flow finishes it; only then does the quit go on.
    env.recording().setState(RecordingCoordinator::State::idle);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return replies.count() == 1; }));
    // The reply carries the decision, and true lets the quit go ahead.
    EXPECT_TRUE(replies.first().first().toBool());
}

TEST_F(AppShellTest, ShortcutsReachTheirServicesAndASecondCaptureIsIgnored)
{
    auto delegate = makeDelegate(true);
    auto& env = delegate->environment();
    const Input::Shortcut shortcut(0x15, 0x100000 | 0x20000);
    // The shortcut is stored before the launch, so the services find it when they bind the keys.
    // The same value is pressed below.
    env.hotkeys().shortcuts().setShortcut(HotkeyAction(HotkeyAction::captureFullscreen).shortcutName(), shortcut);
    grabber->press(shortcut);
    EXPECT_FALSE(env.capture().hasCurrent()); // no handler before the services start

    delegate->applicationDidFinishLaunching();
    // The capture waits inside the flow (the fake capture finishes at once, so it is held below).
    AppDelegate::performHotkeyAction(HotkeyAction::clipboardHistory, env);
    EXPECT_TRUE(env.historyPanel().isOpen());
    // The same action toggles the panel: the first call opened it and this one closes it, giving
    // "the shortcut" as the reason in the log.
    AppDelegate::performHotkeyAction(HotkeyAction::clipboardHistory, env);
    EXPECT_FALSE(env.historyPanel().isOpen());
    // The message ends in a duration that varies, so the pattern is tied to the start and stops
    // before it. The brackets are escaped to be taken literally.
    EXPECT_EQ(diagnosticsLines().filter(QRegularExpression("^History panel: closed \\(the shortcut\\) after ")).size(), 1);

    QPromise<void> hold;
    hold.start();
    // Display captures now wait for this future, which keeps the first capture current until
    // hold.finish().
    capturer->holdDisplayCaptures = hold.future();
    grabber->press(shortcut);
    EXPECT_TRUE(env.capture().hasCurrent());
    // Pressed while the first capture is held, so it has to be dropped, not queued: the capturer
    // is still called just once by the end.
    grabber->press(shortcut);
    hold.finish();
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return !env.capture().hasCurrent(); }));
    EXPECT_EQ(capturer->displayCalls, 1);
}

TEST_F(AppShellTest, ChangingRestoresPinsReachesThePinBoard)
{
    auto delegate = makeDelegate(true);
    auto& env = delegate->environment();
    // The starting value is read, not assumed, so the test holds whichever default the setting
    // has.
    const bool initial = env.pins().keepsPins();
    env.capturePreferences().modify([&](CapturePreferences& p) { p.restoresPins = !initial; });
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return env.pins().keepsPins() == !initial; }));
    // Another member changes: the pin board keeps its value.
    env.capturePreferences().modify([](CapturePreferences& p) { p.copyToClipboard = !p.copyToClipboard; });
    // A wrong update would arrive through the event loop, so it gets time to do so before the
    // value is checked again.
    TestEnvironment::processEvents(20);
    EXPECT_EQ(env.pins().keepsPins(), !initial);
}

TEST_F(AppShellTest, APinsEditBringsTheAppToTheFrontBeforeTheEditorIsAsked)
{
    auto delegate = makeDelegate(true);
    auto& editors = delegate->environment().editors();
    // Since 0 is the expected answer, -1 stands for "not activated yet".
    qsizetype editorsWhenActivated = -1;
    onActivate = [&] {
        // Only the first activation is recorded. With no editor open it stores 0, and a later one,
        // with an editor already there, can't overwrite that.
        if (editorsWhenActivated < 0)
            editorsWhenActivated = editors.editors().size();
    };
    QImage image(6, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    delegate->environment().pins().actions().edit(PinContent { image, 2.0, false, std::nullopt }, 5);
    // More than one activation is fine: what counts is that the first came before an editor
    // existed.
    EXPECT_GE(activations, 1);
    EXPECT_EQ(editorsWhenActivated, 0);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return editors.editors().size() == 1; }));
    // The image arrives with its own 6 by 4 pixels: the 2.0 passed beside it doesn't resize it.
    EXPECT_EQ(editors.editors().first()->input().image.size(), QSize(6, 4));
    EXPECT_EQ(editors.editors().first()->input().displayID, 5u);
}

TEST_F(AppShellTest, AFailedRelaunchSaysWhyInItsLogLine)
{
    // Must exist before the relaunch is tried, as it collects the messages logged while it lives.
    SystemLog::ScopedCapture log;
    auto delegate = makeDelegate(true);
    const QString missing = TestEnvironment::root() + "/no-such-shell";
    delegate->relaunchShell = missing;
    HelpActions::relaunchRequested = true;
    delegate->relaunchIfRequested();
    // The flag is static and outlives this test. It is cleared before the first ASSERT, which
    // could leave the test early and let a later one see a relaunch request.
    HelpActions::relaunchRequested = false;

    const QStringList lines = log.sink().messages(QStringLiteral("app")).filter("Relaunch failed");
    ASSERT_EQ(lines.size(), 1);
    // What starting that program reports, as any start of it would.
    QProcess probe;
    // The expected reason is taken from a real failed start of the same path, so the test doesn't
    // depend on the wording of the system or Qt.
    probe.setProgram(missing);
    ASSERT_FALSE(probe.startDetached());
    EXPECT_EQ(lines[0], QStringLiteral("Relaunch failed: ") + probe.errorString());
    // Two empty reasons would match as well, so the text must say something.
    EXPECT_FALSE(probe.errorString().isEmpty());
}

TEST(SingleInstance, ASecondStartHandsItsFilesToTheFirst)
{
    const QString socket = TestEnvironment::root() + "/runtime/instance-test/instance";
    SingleInstance first(socket);
    ASSERT_TRUE(first.listen());
    QSignalSpy received(&first, &SingleInstance::filesReceived);

    // A relative name is joined to the given folder, an absolute one is kept, and "--verbose" is
    // left out as an option. What remains is turned into file URLs.
    const QStringList files = SingleInstance::fileArguments({"shot.png", "/tmp/clip.mp4", "--verbose"}, "/home/u");
    EXPECT_EQ(files, (QStringList{"file:///home/u/shot.png", "file:///tmp/clip.mp4"}));
    // The second start blocks on its socket: run it beside the first one's event loop.
    QFuture<SingleInstance::HandOver> second
        = QtConcurrent::run([&]() { return SingleInstance(socket).handOverToRunningInstance(files); });
    // Asking for result() too early would block this thread, and the first instance needs its
    // event loop to answer.
    while (!second.isFinished())
        TestEnvironment::processEvents(10);
    EXPECT_EQ(second.result(), SingleInstance::HandOver::handedOver);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.first().first().toStringList(), files);

    // With nobody listening, a start becomes the first instance.
    SingleInstance alone(TestEnvironment::root() + "/runtime/instance-test/other");
    EXPECT_EQ(alone.handOverToRunningInstance(files, 500), SingleInstance::HandOver::noInstance);
}

TEST(Translations, TheChosenLanguageTableIsInstalled)
{
    // install() returns the code of the table in use. English is installed afterwards, and must
    // replace the Italian texts, not sit behind them.
    EXPECT_EQ(Translations::install(AppLanguage::italian), QStringLiteral("it"));
    EXPECT_EQ(QCoreApplication::translate("VantorelleApp", "Capture Area"), QStringLiteral("Cattura area"));
    EXPECT_EQ(QCoreApplication::translate("TermsView", "Accept"), QStringLiteral("Accetta"));
    // Texts that name macOS-only things show what they mean here.
    EXPECT_EQ(Translations::install(AppLanguage::english), QStringLiteral("en"));
    // English has a table of its own: the source text serves as a key, and what is shown can
    // differ from it.
    EXPECT_EQ(QCoreApplication::translate("AppEnvironment", "Show in Finder"), QStringLiteral("Show in Files"));
    EXPECT_EQ(QCoreApplication::translate("VantorelleApp", "Capture Area"), QStringLiteral("Capture Area"));
}

TEST(SettingsTexts, ActionTitlesAndRefusalsReadAsTheyShouldHere)
{
    // The installed language holds for the whole process, so the test sets the one it needs and
    // goes back to English at the end, for the tests that follow.
    Translations::install(AppLanguage::english);
    EXPECT_EQ(SettingsTexts::title(HotkeyAction::recognizeText), QStringLiteral("Capture Text (OCR)"));
    // The message is put together from the key combination and the title of the action that holds
    // it, so both must appear in the installed language.
    EXPECT_EQ(SettingsTexts::message(HotkeyConflict::makeOtherAction(HotkeyAction::captureArea), "Ctrl+Shift+4"),
        QStringLiteral("Ctrl+Shift+4 is already used by \u201cCapture Area\u201d. Remove it there or choose another one."));
    // Texts that name macOS say what is true on this desktop.
    EXPECT_EQ(SettingsTexts::message(HotkeyConflict::makeMacOS(), "Ctrl+Alt+K"),
        QStringLiteral("Another program already uses Ctrl+Alt+K. You can free it in that program or in your desktop's "
                       "keyboard settings, then try again."));
    Translations::install(AppLanguage::italian);
    EXPECT_EQ(SettingsTexts::title(HotkeyAction::clipboardHistory), QStringLiteral("Cronologia appunti"));
    // Only the beginning is compared, which shows the language and that the keys were filled in.
    EXPECT_TRUE(SettingsTexts::message(HotkeyConflict::makeMacOSScreenshotKey(), "Super+Shift+4").startsWith("Il desktop usa Super+Shift+4"));
    Translations::install(AppLanguage::english);
}
