// The tray menu as Qt widgets on the offscreen platform: filled from the services, decorated, the Audio submenu.
#include "App/Help/HelpActions.h"
#include "App/Menu/MenuBarAppearance.h"
#include "App/Menu/MenuBarContent.h"
#include "App/Menu/RecordingAudioMenu.h"
#include "App/Shell/AppDelegate.h"
#include "App/Shell/AppEnvironment.h"
#include "App/Shell/AreaServices.h"
#include "App/Shell/VantorelleApp.h"
#include "Platform/Async/FakeClock.h"
#include "Platform/Input/GlobalShortcuts.h"
#include "Platform/Audio/FakeCaptureDevices.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Input/FakeKeyGrabber.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Session/FakePermissionProvider.h"
#include "support/CaptureFakes.h"
#include "support/TestEnvironment.h"
#include "translations/Translations.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Recording = RecordingCoordinator::State;
using Scrolling = ScrollingCoordinator::State;

// Runs the real services and the real menu on fake devices, clipboard and permissions. Tests that
// need the terms unaccepted call build(false) themselves, and each makes its own MenuBarContent
// from the current services.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEnvironment::isolate();
        defaults = std::make_unique<Defaults::UserDefaults>(TestEnvironment::root() + "/config", "com.zelvix.vantorelle");
        build(true);
        // The appearance decorates menus only while it is observing, so without this call the
        // menus would get neither width nor images.
        appearance.startObserving();
    }

    /// The services on fakes; `accepted` seeds the stored terms acceptance.
    void build(bool accepted)
    {
        // The old services go first: they were given the address of the defaults and share the
        // fakes that are about to be replaced. The acceptance is then written before the new
        // services are built, so they start from it.
        env.reset();
        if (accepted)
            defaults->set("termsAcceptedVersion", TermsAcceptance::currentVersion());
        else
            defaults->remove("termsAcceptedVersion");
        AppPlatform platform;
        // Defaults and clock are passed as plain pointers and stay the fixture's own. They have to
        // outlive the services that use them.
        platform.defaults = defaults.get();
        platform.clock = &clock;
        // The clipboard and the audio devices are also kept as members, so a test can make writes
        // fail or plug microphones in and out after the services are built.
        pasteboard = std::make_shared<Pasteboard::FakePasteboard>();
        platform.pasteboard = pasteboard;
        auto permissions = std::make_shared<FakePermissionProvider>();
        // With each permission granted, picking an item leads to its action and not to a
        // permission request.
        for (Permission permission : Permission::allCases())
            permissions->setStatus(permission, PermissionStatus::granted);
        platform.permissionProvider = permissions;
        platform.keyGrabber = std::make_shared<Input::FakeKeyGrabber>();
        platform.capturer = std::make_shared<FakeCapturer>();
        platform.overlays = std::make_shared<FakeOverlays>();
        platform.preview = std::make_shared<FakePreview>();
        platform.recognizer = std::make_shared<FakeRecognizer>();
        platform.applications = std::make_shared<FakeApplications>();
        platform.alerts = std::make_shared<FakeAlerts>();
        platform.fileManager = std::make_shared<FileManager::FakeFileManager>();
        devices = std::make_shared<Audio::FakeCaptureDevices>();
        platform.audioDevices = devices;
        platform.pointerLocation = []() { return std::optional<QPointF>(QPointF(10, 10)); };
        platform.activate = []() {};
        env = std::make_unique<AppEnvironment>(std::move(platform));
    }

    // One test installs Italian, and the language holds for the whole process, so English is put
    // back for the tests that look items up by their English titles.
    void TearDown() override { Translations::install(AppLanguage::english); }

    // Each action appends a line to calls instead of doing its work. As they share one list, a
    // test can check the order of the steps as well as which ones ran.
    std::unique_ptr<MenuBarContent> makeContent()
    {
        MenuBarContent::Actions actions;
        actions.openWindow = [this](const QString& id) { calls.append("open " + id); };
        actions.openSettings = [this]() { calls.append("settings"); };
        actions.activate = [this]() { calls.append("activate"); };
        actions.terminate = [this]() {
            // The flag is read at the moment of the request. Read afterwards it would be clear in
            // both cases, and the two quit commands could not be told apart.
            calls.append(HelpActions::quittingFromCommand ? "terminate, flag set" : "terminate, flag clear");
        };
        actions.alert = [this](const QString& message, const QString& text, bool failure) {
            calls.append((failure ? "failure: " : "alert: ") + message + " / " + text);
        };
        return std::make_unique<MenuBarContent>(AreaServices::menu(*env), std::move(actions), appearance);
    }

    Async::FakeClock clock;
    std::unique_ptr<Defaults::UserDefaults> defaults;
    std::shared_ptr<Pasteboard::FakePasteboard> pasteboard;
    std::shared_ptr<Audio::FakeCaptureDevices> devices;
    // Declared after the clock, the defaults and the fakes, so it is destroyed before them.
    std::unique_ptr<AppEnvironment> env;
    MenuBarAppearance appearance;
    QStringList calls;
};

QStringList widgetTitles(const QMenu* menu)
{
    QStringList out;
    // A separator with text is a section heading and is written in brackets, as "[Microphone]";
    // one without text is "-". Headings can thus be told from items of the same name.
    for (const QAction* action : menu->actions())
        out.append(action->isSeparator() ? (action->text().isEmpty() ? QStringLiteral("-") : "[" + action->text() + "]")
                                         : action->text());
    return out;
}

// Finds the first action with exactly this text, in this menu and not in its submenus, or null.
// The text is the one stored in the action, so an ampersand in a device name has to be given
// doubled. Menus may be filled anew, so tests look an item up again after a change.
QAction* item(const QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

/// Picks an item as a click would, then lets the queued work run.
void pick(QAction* action)
{
    // In a helper a failed assertion leaves just the helper. The test is marked as failed but goes
    // on after the call.
    ASSERT_TRUE(action);
    action->trigger();
    TestEnvironment::processEvents(20);
}

QStringList diagnosticsLines()
{
    // The log is opened and read afresh on each call, so a test sees lines written since its last
    // look. If the file cannot be opened, the list is empty, the same as for an empty log.
    QFile file(qEnvironmentVariable("XDG_DATA_HOME") + "/com.zelvix.vantorelle/Diagnostics/diagnostics.log");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    // Drops what stands before the first double space, so tests compare messages without what
    // precedes them. A line such as "prefix  No system tray" gives "No system tray", and a line
    // without a double space is left out.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (const int at = line.indexOf("  "); at >= 0)
            lines.append(QString::fromUtf8(line.mid(at + 2)));
    return lines;
}

} // namespace

TEST_F(MenuTest, TheMenuFollowsTheTermsAndTheFlowsEachTimeItShows)
{
    build(false);
    auto content = makeContent();
    // The menu is already filled when the content is made; the first check runs before it has ever
    // been shown.
    QMenu* menu = content->menu();
    EXPECT_EQ(widgetTitles(menu), QStringList({"Terms of Use…", "-", "Quit Vantorelle"}));
    EXPECT_EQ(item(menu, "Quit Vantorelle")->shortcut(), QKeySequence("Ctrl+Q"));

    // Accepted while the app runs: the full menu at the next opening.
    env->terms().accept(QDateTime::currentDateTime());
    // popup() returns at once, where exec() would block the test until the menu closes.
    menu->popup(QPoint(0, 0));
    // Hides the menu however the test ends, also when an assertion returns early. It is declared
    // after the content, so it runs while the menu still exists.
    auto close = qScopeGuard([&] { menu->hide(); });
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return menu->isVisible(); }));
    EXPECT_EQ(widgetTitles(menu),
        QStringList({"Capture Area", "Capture Window", "Capture Full Screen", "Scrolling Capture", "-", "Record Screen",
            "Audio", "-", "Capture Text (OCR)", "Capture and Pin", "Clipboard History", "-", "Open…", "Settings…",
            "Help", "-", "Quit Vantorelle"}));
    EXPECT_EQ(item(menu, "Open…")->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(item(menu, "Settings…")->shortcut(), QKeySequence("Ctrl+,"));
    EXPECT_EQ(widgetTitles(item(menu, "Help")->menu()).first(), "Vantorelle Help");
    EXPECT_EQ(widgetTitles(item(menu, "Clipboard History")->menu()), QStringList({"Turn On Clipboard History…"}));

    // A change while the menu is open shows at once: the countdown dims Audio and the scrolling item.
    env->recording().setState(Recording::countingDown);
    // The update arrives through the event loop, so the test waits for it. The item is looked up
    // by title in each round and no pointer is held across the refill.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !item(menu, "Audio")->isEnabled(); }));
    EXPECT_FALSE(item(menu, "Scrolling Capture")->isEnabled());
    EXPECT_TRUE(item(menu, "Record Screen")->isEnabled());
    env->recording().setState(Recording::recording);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return item(menu, "Stop Recording") != nullptr; }));
    EXPECT_FALSE(item(menu, "Audio"));
    EXPECT_TRUE(item(menu, "Pause Recording"));
    // The recording state was set by hand; it goes back to idle so that the services do not end in
    // the middle of a recording.
    env->recording().setState(Recording::idle);
}

TEST_F(MenuTest, QuitSetsTheFlagOnlyAroundTheTerminateRequestAndOnlyInTheFullMenu)
{
    auto content = makeContent();
    pick(item(content->menu(), "Quit Vantorelle"));
    EXPECT_EQ(calls, QStringList({"terminate, flag set"}));
    // The flag is shared by the whole process, so it must be clear again once the request has
    // returned. Left set, it would make a later quit look like one from the menu.
    EXPECT_FALSE(HelpActions::quittingFromCommand);

    calls.clear();
    // The command is performed directly because the full menu built here has no such item; it
    // belongs to the menu before the terms.
    content->perform(MenuBarModel::MenuCommand::quitBeforeTerms);
    EXPECT_EQ(calls, QStringList({"terminate, flag clear"}));
}

TEST_F(MenuTest, WindowItemsOpenThenActivateAndSettingsTheOtherWayRound)
{
    auto content = makeContent();
    pick(item(item(content->menu(), "Help")->menu(), "Permissions…"));
    pick(item(content->menu(), "Settings…"));
    // The first two lines come from Permissions, which opens its window and then activates the
    // app; the last two come from Settings, which activates first.
    EXPECT_EQ(calls, QStringList({"open onboarding", "activate", "activate", "settings"}));
}

TEST_F(MenuTest, TheShownKeysActWhileTheMenuIsOpenAndNowhereElse)
{
    auto content = makeContent();
    QMenu* menu = content->menu();
    // Closed: another window of the app has the keyboard, and the keys are nothing there.
    QWidget other;
    other.show();
    // The keys go to another window while the menu is closed. They must not work as shortcuts
    // across the app, though the menu shows them beside its items.
    for (Qt::Key key : { Qt::Key_O, Qt::Key_Comma, Qt::Key_Q })
        QTest::keyClick(&other, key, Qt::ControlModifier);
    TestEnvironment::processEvents(20);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();

    // Open: the key closes the menu as a click would and acts, also from an open submenu; a plain letter does not.
    menu->popup(QPoint(100, 100));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return menu->isVisible(); }));
    // Q without Ctrl is a plain letter: the menu stays open and, as the list of calls shows
    // further down, nothing is quit.
    QTest::keyClick(menu, Qt::Key_Q);
    EXPECT_TRUE(menu->isVisible());
    QTest::keyClick(menu, Qt::Key_Comma, Qt::ControlModifier);
    TestEnvironment::processEvents(20);
    // The key both closed the menu and ran the command, just as a click would have done.
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(calls, QStringList({ "activate", "settings" }));

    calls.clear();
    menu->popup(QPoint(100, 100));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return menu->isVisible(); }));
    QMenu* help = item(menu, "Help")->menu();
    help->popup(QPoint(300, 100));
    // The key is sent to the submenu, which holds no Quit item of its own. It still has to reach
    // the main menu's command and close the main menu too.
    QTest::keyClick(help, Qt::Key_Q, Qt::ControlModifier);
    TestEnvironment::processEvents(20);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(calls, QStringList({ "terminate, flag set" }));
}

TEST_F(MenuTest, TheScrollingItemActsByTheStateReadWhenPicked)
{
    auto content = makeContent();
    int cancelled = 0;
    // Replaces the hook that ends a selection with a counter, so the test can see that it was
    // called without any selection on the screen.
    env->scrolling().cancelSelection = [&] { ++cancelled; };
    // Filled while idle, picked while selecting: the selection is cancelled, nothing starts.
    QAction* scrolling = item(content->menu(), "Scrolling Capture");
    // The state changes after the item was looked up, and the item is picked without a refill
    // here. One call to the hook shows that the action is chosen from the state at the pick and
    // not from the one at filling.
    env->scrolling().setState(Scrolling::selecting);
    pick(scrolling);
    EXPECT_EQ(cancelled, 1);

    env->scrolling().setState(Scrolling::capturing);
    // The menu is not open, so it is filled by hand to get the titles for a running capture.
    content->fill();
    QAction* cancel = item(content->menu(), "Cancel Scrolling Capture");
    // Without a capture running behind the state, finishing and cancelling have nothing to end.
    pick(item(content->menu(), "Finish Scrolling Capture"));
    EXPECT_EQ(env->scrolling().state(), Scrolling::capturing);
    pick(cancel);
    EXPECT_EQ(env->scrolling().state(), Scrolling::capturing);
    // Neither pick wrote a line about a scrolling capture, so the log does not report an end to a
    // capture that was not running.
    EXPECT_TRUE(diagnosticsLines().filter("Scrolling capture: ").isEmpty());
    env->scrolling().setState(Scrolling::idle);
}

TEST_F(MenuTest, CopyDiagnosticsSaysCopiedOnlyWhenTheClipboardTookTheLog)
{
    auto content = makeContent();
    QAction* copy = item(item(content->menu(), "Help")->menu(), "Copy Diagnostics");
    pick(copy);
    // The app is activated before the message appears, so that the message comes up in front.
    EXPECT_EQ(calls, QStringList({"activate", "alert: Diagnostics copied / Paste them into an email to support@zelvix.com."}));
    EXPECT_TRUE(pasteboard->readString().value_or(QString()).startsWith("Vantorelle "));

    calls.clear();
    // From here on the fake clipboard refuses writes. The same action is picked again, so the
    // failing clipboard is what differs from the run above.
    pasteboard->setFailsWrites(true);
    pick(copy);
    // Stops the test if there are not two calls, since the next line reads the second one.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls[1].startsWith("failure: Diagnostics couldn't be copied"));
    // The failure is also written to the log, so it can be found after the message has been
    // dismissed.
    EXPECT_TRUE(diagnosticsLines().contains("Diagnostics: not copied, the log or the clipboard couldn't be used"));
}

// Images.

TEST_F(MenuTest, TheFullMenuIsWidenedAndGetsImagesWhileOtherMenusAreLeftAlone)
{
    auto content = makeContent();
    QMenu* menu = content->menu();
    EXPECT_GE(menu->minimumWidth(), MenuBarAppearance::minimumWidth);
    for (const char* title : {"Capture Area", "Record Screen", "Open…", "Audio", "Help", "Quit Vantorelle"}) {
        SCOPED_TRACE(title);
        ASSERT_TRUE(item(menu, title));
        EXPECT_FALSE(item(menu, title)->icon().isNull());
        // An icon being set does not mean it is shown: the platform or the application may hide
        // icons in menus, so each action has to ask for it.
        EXPECT_TRUE(item(menu, title)->isIconVisibleInMenu());
    }
    QMenu* help = item(menu, "Help")->menu();
    for (const QAction* action : help->actions())
        if (!action->isSeparator()) {
            EXPECT_TRUE(!action->icon().isNull() && action->isIconVisibleInMenu()) << action->text().toStdString();
        }

    // The short menu and a foreign menu: no width, no images shown.
    build(false);
    auto shortContent = makeContent();
    EXPECT_LT(shortContent->menu()->minimumWidth(), MenuBarAppearance::minimumWidth);
    for (const QAction* action : shortContent->menu()->actions()) {
        // An action in the short menu may have an icon or may be willing to show one, but not both
        // together.
        EXPECT_FALSE(action->isIconVisibleInMenu() && !action->icon().isNull());
    }
    QMenu foreign;
    foreign.addAction("Capture Area");
    foreign.addAction("Quit Vantorelle");
    // This menu has two titles that the full menu uses as well. That is not enough for it to count
    // as the tray menu, so it keeps its width and gets no images.
    appearance.decorate(&foreign);
    EXPECT_EQ(foreign.minimumWidth(), 0);
    for (const QAction* action : foreign.actions()) {
        EXPECT_TRUE(action->icon().isNull());
    }
}

TEST(MenuSymbol, DrawnWhenShownInTheColourOfTheItemsStateAtTheScreensScale)
{
    QMenu menu;
    QPalette palette = menu.palette();
    // Each state gets a colour of its own, so the colour found in a drawing tells which palette
    // entry it was painted with.
    palette.setColor(QPalette::Active, QPalette::Text, QColor(10, 20, 30));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    palette.setColor(QPalette::Active, QPalette::HighlightedText, QColor(250, 240, 230));
    menu.setPalette(palette);
    const QIcon symbol = MenuBarAppearance::symbolImage(QStringLiteral("trash"), &menu);
    ASSERT_FALSE(symbol.isNull());
    EXPECT_TRUE(MenuBarAppearance::symbolImage(QStringLiteral("no.such.symbol"), &menu).isNull());

    // The most opaque pixel of a drawing carries the symbol's colour.
    const auto ink = [](const QPixmap& pixmap) {
        // In this format colour is not multiplied by alpha, so a partly transparent pixel still
        // reads as its own colour. Edge pixels are smoothed; the most opaque one is the best
        // sample.
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        QColor best(Qt::transparent);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > best.alpha())
                    best = image.pixelColor(x, y);
        // The mask removes the alpha byte, so colours are compared by red, green and blue. An
        // empty drawing gives 0, which matches none of the expected colours.
        return best.rgb() & 0xffffff;
    };
    const struct {
        QIcon::Mode mode;
        QColor colour;
    } states[] = { { QIcon::Normal, QColor(10, 20, 30) }, { QIcon::Disabled, QColor(120, 120, 120) },
        { QIcon::Active, QColor(250, 240, 230) } };
    for (const auto& state : states) {
        SCOPED_TRACE(state.mode);
        // Size and scale are asked for separately: 16×16 at scale 2 has to give 32×32 pixels with
        // a ratio of 2, drawn for that screen and not enlarged from the small one.
        for (const qreal scale : { 1.0, 2.0 }) {
            const QPixmap drawn = symbol.pixmap(QSize(16, 16), scale, state.mode);
            EXPECT_EQ(drawn.size(), QSize(16, 16) * scale);
            EXPECT_EQ(drawn.devicePixelRatio(), scale);
            EXPECT_EQ(ink(drawn), state.colour.rgb() & 0xffffff);
        }
    }
    // Never drawn larger than the symbol, smaller where less room is asked for.
    EXPECT_EQ(symbol.actualSize(QSize(32, 32)), QSize(16, 16));
    EXPECT_EQ(symbol.pixmap(QSize(12, 12)).size(), QSize(12, 12));
}

TEST_F(MenuTest, DecorateKeepsOwnImagesFindsTheTopFromASubmenuAndGivesMicrophonesTheirs)
{
    QMenu menu;
    for (const char* title : {"Capture Area", "Capture Window", "Capture Full Screen", "Unknown Thing"})
        menu.addAction(title);
    QPixmap red(16, 16);
    red.fill(Qt::red);
    QAction* own = menu.addAction(QIcon(red), "Quit Vantorelle");
    // The action brings its own image but hides it. Decorating must keep the image and switch its
    // display on, and the two are checked separately below.
    own->setIconVisibleInMenu(false);
    QMenu* audio = new QMenu("Audio", &menu);
    menu.addMenu(audio);
    QAction* sound = audio->addAction(RecordingAudioMenu::systemSoundTitle());
    sound->setCheckable(true);
    // addSection() makes a separator with text. It has a title like an item, yet it must not get
    // an image.
    QAction* section = audio->addSection("Microphone");
    QAction* none = audio->addAction("None");
    none->setCheckable(true);
    QAction* mic = audio->addAction("USB && Co");
    mic->setCheckable(true);

    appearance.decorate(audio); // from the submenu: the whole menu, from its top
    EXPECT_EQ(menu.minimumWidth(), MenuBarAppearance::minimumWidth);
    EXPECT_FALSE(item(&menu, "Capture Area")->icon().isNull());
    EXPECT_TRUE(item(&menu, "Unknown Thing")->icon().isNull());
    // The middle pixel of the icon is still red, so the image was not replaced, although "Quit
    // Vantorelle" is a title that has a symbol.
    EXPECT_EQ(own->icon().pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::red));
    EXPECT_TRUE(own->isIconVisibleInMenu());
    EXPECT_FALSE(sound->icon().isNull());
    EXPECT_TRUE(section->icon().isNull());
    EXPECT_FALSE(none->icon().isNull());
    EXPECT_FALSE(mic->icon().isNull());
    // "None" is the slashed microphone, a device the plain one: two different images.
    EXPECT_NE(none->icon().pixmap(16).toImage(), mic->icon().pixmap(16).toImage());

    // Not observing: nothing happens.
    QMenu other;
    for (const char* title : {"Capture Area", "Capture Window", "Capture Full Screen"})
        other.addAction(title);
    // This second menu has the same three capture titles as the first, so observing is what
    // differs, and the unchanged width comes from having stopped it.
    appearance.stopObserving();
    appearance.decorate(&other);
    EXPECT_EQ(other.minimumWidth(), 0);
}

TEST_F(MenuTest, InItalianTheMenuAndItsImagesMatchTheSameTranslations)
{
    // The language is installed before the content is made, so the titles are Italian from the
    // first filling. The images are found by title, so the tables have to be translated in the
    // same way.
    Translations::install(AppLanguage::italian);
    auto content = makeContent();
    QMenu* menu = content->menu();
    ASSERT_TRUE(item(menu, "Cattura area"));
    EXPECT_GE(menu->minimumWidth(), MenuBarAppearance::minimumWidth);
    for (const QAction* action : menu->actions())
        if (!action->isSeparator()) {
            EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
        }
    QMenu* audio = item(menu, "Audio")->menu();
    EXPECT_EQ(widgetTitles(audio), QStringList({"Audio di sistema", "[Microfono]", "Nessuno"}));
    for (const QAction* action : audio->actions())
        if (!action->isSeparator()) {
            EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
        }
    // Within each table no two keys read alike in Italian.
    for (const auto& table :
        {MenuBarAppearance::topLevelTable(), MenuBarAppearance::audioTable(), MenuBarAppearance::helpTable()}) {
        // The list starts empty for each table, because the same word may well stand in two of
        // them. Within one table a repeated title would make the image found by that title
        // ambiguous.
        QStringList seen;
        for (const auto& row : table) {
            EXPECT_FALSE(seen.contains(row.first)) << row.first.toStdString();
            seen.append(row.first);
        }
    }
}

// The Audio submenu.

TEST_F(MenuTest, AudioListsTheMicrophonesAndReadsTheCheckBackFromTheStore)
{
    // The first name carries an ampersand, markup and a line break. In the menu it has to be one
    // row with the ampersand doubled, the tags as text and the break turned into a space.
    devices->setMicrophones({{"pulse:mic-a", "Studio & <b>Mic</b>\nline two"}, {"pulse:mic-b", "Webcam"}});
    // Lets the new device list arrive before the menu is filled from it.
    TestEnvironment::processEvents(20);
    auto content = makeContent();
    QMenu* audio = item(content->menu(), "Audio")->menu();
    EXPECT_EQ(widgetTitles(audio),
        QStringList({"System Sound", "[Microphone]", "None", "Studio && <b>Mic</b> line two", "Webcam"}));
    EXPECT_TRUE(item(audio, "None")->isChecked());

    // "System Sound" is stored at once.
    pick(item(audio, "System Sound"));
    EXPECT_TRUE(env->recordingPreferences().preferences().recordsSystemAudio);
    TestEnvironment::processEvents(20);
    EXPECT_TRUE(item(audio, "System Sound")->isChecked());

    // A pick the flow does not store (refused, or still asking): the check goes back to what the store holds.
    pick(item(audio, "Webcam"));
    // Accepts either outcome of the pick, as long as the checks agree with the store. Nothing
    // stored needs Webcam unchecked and None checked; a stored microphone needs the reverse.
    // Webcam checked with nothing stored fails the first comparison, and both or neither checked
    // fails the second.
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        return env->recordingPreferences().preferences().microphone.has_value() == item(audio, "Webcam")->isChecked()
            && item(audio, "None")->isChecked() != item(audio, "Webcam")->isChecked();
    }));

    // The stored microphone unplugged: its "(not connected)" row, checked; back again: its own row.
    env->recordingPreferences().modify([](RecordingPreferences& p) { p.microphone = MicrophoneChoice{"pulse:mic-b", "Webcam"}; });
    // Mic-b is stored but no longer in the device list, so its row has to come from the stored
    // name. The test waits for the row, since the submenu follows the change through the event
    // loop.
    devices->setMicrophones({{"pulse:mic-a", "Studio"}});
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return item(audio, "Webcam (not connected)") != nullptr; }));
    EXPECT_TRUE(item(audio, "Webcam (not connected)")->isChecked());
    EXPECT_FALSE(item(audio, "None")->isChecked());
    EXPECT_FALSE(item(audio, "Webcam (not connected)")->icon().isNull());
    // The same id comes back under another name. The row is matched by id, so "Webcam HD" is
    // checked though the store still says "Webcam".
    devices->setMicrophones({{"pulse:mic-a", "Studio"}, {"pulse:mic-b", "Webcam HD"}});
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return item(audio, "Webcam HD") != nullptr; }));
    EXPECT_TRUE(item(audio, "Webcam HD")->isChecked());
    EXPECT_FALSE(item(audio, "Webcam (not connected)"));
}

// The shell around the menu.

TEST_F(MenuTest, TheShellHandsTheKeyHintsToTheRecorderAndWithoutATrayOpensSettingsOnceTheTermsAreAccepted)
{
    build(false);
    // The services move into the delegate and the fixture's pointer is empty from here on, so the
    // test reaches them through delegate.environment().
    AppDelegate delegate(std::move(env));
    delegate.activate = []() {};
    VantorelleApp shell(delegate);
    shell.launch();
    auto& shortcuts = delegate.environment().hotkeys().shortcuts();
    for (const auto& [key, title] : {std::pair{Qt::Key_O, "Open…"}, {Qt::Key_Comma, "Settings…"}, {Qt::Key_Q, "Quit Vantorelle"}}) {
        // The Qt key is turned into the app's own key code. The result is dereferenced without a
        // check, so a key added to this list has to be one that has a code.
        const Input::Shortcut shortcut(*Input::keyCodeForQtKey(key), Input::ModifierMask::control);
        // The shortcuts know which menu title a key belongs to. Here Ctrl+O gives "Open…",
        // Ctrl+comma "Settings…" and Ctrl+Q the quit item.
        EXPECT_EQ(shortcuts.menuItemTitle(shortcut), std::optional<QString>(title));
    }
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()); // the offscreen platform has none
    EXPECT_TRUE(diagnosticsLines().filter("No system tray").size() == 1);
    TestEnvironment::processEvents(20);
    EXPECT_FALSE(shell.settingsWindow());
    // Before acceptance the terms window is the one that opens and there is no settings window;
    // the events were run first, so a settings window opened late would have been seen.
    ASSERT_TRUE(shell.termsWindow());

    delegate.environment().terms().accept(QDateTime::currentDateTime());
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return shell.settingsWindow() && shell.settingsWindow()->isVisible(); }));
    // A start without files pops the menu up, with no tray to click.
    shell.reopen();
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return shell.menu()->isVisible(); }));
    // The menu is closed before the shell goes away, so no open popup is left behind for the tests
    // that follow.
    shell.menu()->hide();
}
