// The screenshot-keys takeover: its snapshot and poll, the two rows, the panel, and the Shortcuts page's top row.
#include "App/Settings/ScreenshotKeysPanel.h"
#include "App/Settings/ScreenshotKeysRows.h"
#include "App/Settings/ScreenshotKeysState.h"
#include "App/Settings/SettingsTexts.h"
#include "App/Settings/ShortcutsSettingsView.h"
#include "CoreKit/Log.h"
#include "HotkeysKit/HotkeyRecorder.h"
#include "Platform/Async/Run.h"
#include "Platform/Input/GlobalShortcuts.h"
#include "Platform/Input/ShortcutRecorderField.h"
#include "Platform/SystemLog/SystemLog.h"
#include "SettingsFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

using namespace std::chrono_literals;

const Input::Shortcut superShift3 = ScreenshotKey(ScreenshotKey::fullScreen).shortcut();
const Input::Shortcut superShift4 = ScreenshotKey(ScreenshotKey::area).shortcut();
const Input::Shortcut superShift5 = ScreenshotKey(ScreenshotKey::recording).shortcut();
// None of the three screenshot keys: it stands for a shortcut the user chose for an action.
const Input::Shortcut ctrlShiftR { 0x0F /* R */, Mask::control | Mask::shift };

class ScreenshotKeysTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // The tests compare whole sentences, so the language is fixed before each of them. One
        // test switches to Italian part way through.
        Translations::install(AppLanguage::english);
    }

    // Writes straight to the stored shortcuts, past the recorder field and its refusals, so a test
    // can give an action any key, a screenshot key included.
    void assign(HotkeyAction action, const std::optional<Input::Shortcut>& shortcut)
    {
        environment().hotkeys().shortcuts().setShortcut(action.shortcutName(), shortcut);
    }

    /// One second on the fake clock, and the posted events it leads to.
    void tick()
    {
        clock.advance(1s);
        // The poll resumes through the event loop, so advancing the clock alone would let the
        // caller check before the new snapshot is taken.
        QCoreApplication::processEvents();
    }

    SystemLog::ScopedCapture log;
    EnglishAfter english;
};

TEST_F(ScreenshotKeysTest, SnapshotReadsHeldKeysInOrderAndOwnGrabsDoNotCount)
{
    HotkeyCenter& hotkeys = environment().hotkeys();
    hotkeys.bind([](HotkeyAction) {});
    // Recording is named first on purpose: the snapshot must still list the keys in the fixed
    // order full screen, area, recording.
    grabber->heldElsewhere = { superShift5, superShift3 };
    ScreenshotKeysState state = ScreenshotKeysState::current(hotkeys);
    EXPECT_EQ(state.usedByMacOS, (QList<ScreenshotKey> { ScreenshotKey::fullScreen, ScreenshotKey::recording }));
    EXPECT_EQ(state.keyList(), QStringLiteral("Super+Shift+3 Super+Shift+5"));
    EXPECT_FALSE(state.hasKeys);
    ASSERT_EQ(state.changes.size(), 3) << "the plan always holds the three actions";

    grabber->heldElsewhere.clear();
    // Gives the three actions their screenshot keys. Nothing else holds them now, so the app can
    // grab them, and the next snapshot must not mistake its own grabs for another program's.
    hotkeys.applyScreenshotKeys();
    ASSERT_TRUE(grabber->isGrabbed(superShift4)) << "the app now holds the keys itself";
    state = ScreenshotKeysState::current(hotkeys);
    EXPECT_TRUE(state.usedByMacOS.isEmpty());
    EXPECT_TRUE(state.hasKeys);
    EXPECT_EQ(state.keyList(), QString());
}

TEST_F(ScreenshotKeysTest, PollWritesOnlyChangesAndStopsWhenCancelled)
{
    HotkeyCenter& hotkeys = environment().hotkeys();
    // Stands in for a row's state: the poll reads it through the first callback below and replaces
    // it through the second.
    ScreenshotKeysState shown = ScreenshotKeysState::current(hotkeys);
    int writes = 0;
    QList<std::pair<ScreenshotKeysState, ScreenshotKeysState>> changes;
    Async::CancellationToken token;
    // The snapshot just taken has probed the keys too, so the count starts again before the poll
    // does.
    grabber->probes = 0;
    // The callbacks refer to this test's locals, so the poll must have ended before the test
    // returns. The cancellation and the check for pending sleepers at the end see to that.
    Async::spawn(Log::hotkeys(), QStringLiteral("poll"),
        ScreenshotKeysState::poll(&hotkeys, &clock,
            { [&]() { return shown; },
                [&](const ScreenshotKeysState& state) {
                    ++writes;
                    shown = state;
                } },
            [&](const ScreenshotKeysState& before, const ScreenshotKeysState& after) {
                changes.append({ before, after });
            },
            token));
    EXPECT_EQ(grabber->probes, 3) << "the first snapshot is taken at once";
    tick();
    tick();
    // Each snapshot probes the three keys once: 3 at the start and 3 for each of the two ticks
    // make 9.
    EXPECT_EQ(grabber->probes, 9);
    EXPECT_EQ(writes, 0) << "an equal snapshot is neither reported nor written";
    EXPECT_TRUE(changes.isEmpty());

    grabber->heldElsewhere = { superShift4 };
    tick();
    ASSERT_EQ(changes.size(), 1);
    EXPECT_TRUE(changes[0].first.usedByMacOS.isEmpty()) << "the old state comes first";
    EXPECT_EQ(changes[0].second.usedByMacOS, QList<ScreenshotKey> { ScreenshotKey::area });
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(shown.usedByMacOS, QList<ScreenshotKey> { ScreenshotKey::area });

    token.cancel();
    // Read after the cancellation, so the two ticks that follow are measured against the final
    // count.
    const int probes = grabber->probes;
    tick();
    tick();
    EXPECT_EQ(grabber->probes, probes) << "no snapshot after the cancellation";
    // The cancelled poll must also leave its sleep on the clock, not merely stop probing when it
    // wakes.
    EXPECT_EQ(clock.pendingSleepers(), 0);
}

TEST_F(ScreenshotKeysTest, RowsFollowTheKeysAndPollOnlyWhileOnScreen)
{
    struct Case {
        bool hasKeys;
        QSet<Input::Shortcut> held;
        ScreenshotKeysSettingsRow::Shown settings;
        const char* text;
        const char* button; // empty: none shown
        const char* welcome; // empty: "Set Up…" shown
    };
    const QList<Case> cases {
        { false, { superShift3, superShift4, superShift5 }, ScreenshotKeysSettingsRow::Shown::offer,
            "Super+Shift+3, Super+Shift+4 and Super+Shift+5 for Vantorelle", "Use the Screenshot Keys…", "" },
        { false, {}, ScreenshotKeysSettingsRow::Shown::offer,
            "Super+Shift+3, Super+Shift+4 and Super+Shift+5 for Vantorelle", "Use the Screenshot Keys…", "" },
        { true, {}, ScreenshotKeysSettingsRow::Shown::assigned,
            "Super+Shift+3 full screen, Super+Shift+4 area and Super+Shift+5 recording go to Vantorelle.", "",
            "Keys Assigned" },
        { true, { superShift4 }, ScreenshotKeysSettingsRow::Shown::warning,
            "Another program uses Super+Shift+4 again.", "Open Keyboard Settings", "Keys Assigned" },
        { true, { superShift5, superShift3 }, ScreenshotKeysSettingsRow::Shown::warning,
            "Another program uses Super+Shift+3 and Super+Shift+5 again.", "Open Keyboard Settings", "Keys Assigned" },
    };
    // Each round builds fresh rows from one combination of assigned and held keys. The window is
    // not shown, so the checks concern the state that the rows take on when constructed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        environment().hotkeys().resetAll();
        // Frees the keys the previous round left held, so that they cannot get in the way of the
        // assignment below.
        grabber->heldElsewhere.clear();
        if (c.hasKeys)
            environment().hotkeys().applyScreenshotKeys();
        // Set after the app has taken its keys: a round with both stands for a program that took a
        // key back, which is what the warning is about.
        grabber->heldElsewhere = c.held;
        QWidget window;
        auto* settings = new ScreenshotKeysSettingsRow(services(), &window);
        auto* welcome = new ScreenshotKeysWelcomeRow(services(), &window);
        EXPECT_EQ(settings->shown(), c.settings);
        EXPECT_EQ(settings->text(), QString::fromUtf8(c.text));
        // isVisibleTo asks whether the button would be seen if the row were shown. Plain isVisible
        // would be false throughout, since the window is hidden.
        EXPECT_EQ(settings->button()->isVisibleTo(settings), *c.button != 0);
        if (*c.button) {
            EXPECT_EQ(settings->button()->text(), QString::fromUtf8(c.button));
        }
        EXPECT_EQ(welcome->statusText(), QString::fromUtf8(c.welcome));
        EXPECT_EQ(welcome->button()->isVisibleTo(welcome), *c.welcome == 0);
        if (!*c.welcome) {
            EXPECT_EQ(welcome->button()->text(), QStringLiteral("Set Up…"));
        }
    }

    // Not on screen: nothing is asked. On screen: both rows follow the desktop within a second.
    environment().hotkeys().resetAll();
    grabber->heldElsewhere.clear();
    environment().hotkeys().applyScreenshotKeys();
    QWidget window;
    auto* settings = new ScreenshotKeysSettingsRow(services(), &window);
    auto* welcome = new ScreenshotKeysWelcomeRow(services(), &window);
    // Constructing the rows has already probed the keys; from here the count covers polling alone.
    grabber->probes = 0;
    tick();
    EXPECT_EQ(grabber->probes, 0);
    window.show();
    // The key is taken after the window has appeared, so the first look on showing cannot find it
    // and the tick's poll has to.
    grabber->heldElsewhere = { superShift4 };
    tick();
    EXPECT_EQ(settings->shown(), ScreenshotKeysSettingsRow::Shown::warning);
    EXPECT_EQ(welcome->statusText(), QStringLiteral("Keys Assigned")) << "only the settings row warns";

    // The warning's button opens the keyboard settings and says from where.
    log.sink().clear();
    settings->button()->click();
    // Comparing the whole list also proves that no other link was opened by the click.
    EXPECT_EQ(openedLinks, QList<QUrl> { keyboardSettingsLink() });
    EXPECT_EQ(log.sink().messages(QStringLiteral("hotkeys")),
        QStringList { QStringLiteral("Screenshot keys: Keyboard settings opened from Settings") });

    // Another shortcut for Capture Area: both rows offer the takeover again.
    assign(HotkeyAction::captureArea, ctrlShiftR);
    tick();
    // Super+Shift+4 is still held elsewhere at this point, yet the row offers instead of warning.
    // The warning needs all three actions to have their screenshot keys, and Capture Area has just
    // lost its own.
    EXPECT_EQ(settings->shown(), ScreenshotKeysSettingsRow::Shown::offer);
    EXPECT_TRUE(welcome->button()->isVisibleTo(welcome));

    window.hide();
    // Taken after hiding, so a look made while the row was still on screen is not counted against
    // it.
    const int probes = grabber->probes;
    tick();
    tick();
    EXPECT_EQ(grabber->probes, probes) << "a row off screen takes no snapshot";
}

TEST_F(ScreenshotKeysTest, PanelNoteAndButtonFollowTheKeysStillHeld)
{
    struct Case {
        QSet<Input::Shortcut> held;
        const char* note;
        // Left empty where a case checks the note and button alone; the rows are then not
        // compared.
        QStringList keyRows;
    };
    // A key is named in the desktop's own words where its settings bind one of their screenshot functions to it,
    // else by whether another program holds it.
    desktopKeys->titles = { { superShift4, QStringLiteral("Take a screenshot interactively") } };
    // The note has three wordings: two held keys still read as "the three keys", one becomes "the
    // last key", and none gives "All set." A title from the desktop's settings names its key
    // whether that key is held or free, as Super+Shift+4 shows in the first and third cases.
    const QList<Case> cases {
        { { superShift3, superShift4, superShift5 }, "Turns on when the three keys are free.",
            { "Super+Shift+3, Used by another program: still in use",
                "Super+Shift+4, Take a screenshot interactively: still in use",
                "Super+Shift+5, Used by another program: still in use" } },
        { { superShift3, superShift5 }, "Turns on when the three keys are free.", {} },
        { { superShift5 }, "Turns on when you free the last key.",
            { "Super+Shift+3, No desktop shortcut: free", "Super+Shift+4, Take a screenshot interactively: free",
                "Super+Shift+5, Used by another program: still in use" } },
        { {}, "All set.", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        grabber->heldElsewhere = c.held;
        ScreenshotKeysPanel panel(services(), QStringLiteral("Settings"));
        // This panel lives on the stack, so closing it must not make Qt delete it. The panels
        // opened further down are on the heap and do delete themselves.
        panel.setAttribute(Qt::WA_DeleteOnClose, false);
        EXPECT_EQ(panel.statusNote(), QString::fromUtf8(c.note));
        EXPECT_EQ(panel.useButton()->isEnabled(), c.held.isEmpty());
        if (!c.keyRows.isEmpty()) {
            EXPECT_EQ(panel.keyRowLabels(), c.keyRows);
        }
    }

    // Opened while a key is held: Return does nothing; freed, the next second enables it and Return assigns.
    grabber->heldElsewhere = { superShift3, superShift4, superShift5 };
    QWidget window;
    window.show();
    auto* panel = new ScreenshotKeysPanel(services(), QStringLiteral("Settings"), &window);
    // Becomes null once the panel is deleted, which is how the test sees that it has gone without
    // touching a dangling pointer.
    QPointer<ScreenshotKeysPanel> open(panel);
    log.sink().clear();
    panel->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    // value(0) gives an empty string when nothing was logged, so a missing line fails the
    // comparison instead of reading past the end of the list.
    EXPECT_EQ(log.sink().messages(QStringLiteral("hotkeys")).value(0),
        QStringLiteral("Screenshot keys: panel opened from Settings, macOS uses Super+Shift+3 Super+Shift+4 Super+Shift+5"));
    QTest::keyClick(panel, Qt::Key_Return);
    // Return on another button of the panel must neither close it nor assign the keys.
    QTest::keyClick(panel->keyboardSettingsButton(), Qt::Key_Return);
    EXPECT_TRUE(open && panel->isVisible());
    EXPECT_FALSE(environment().hotkeys().usesMacOSScreenshotKeys());

    // Two keys are freed at once, so the note goes from three held to the last one within a single
    // poll.
    grabber->heldElsewhere = { superShift4 };
    tick();
    EXPECT_EQ(panel->statusNote(), QStringLiteral("Turns on when you free the last key."));
    // The desktop's settings move their function to another key: the rows follow, and no line is written.
    desktopKeys->titles = { { superShift3, QStringLiteral("Take a screenshot") } };
    tick();
    EXPECT_EQ(panel->keyRowLabels().value(0), QStringLiteral("Super+Shift+3, Take a screenshot: free"));
    EXPECT_EQ(panel->keyRowLabels().value(1), QStringLiteral("Super+Shift+4, Used by another program: still in use"));
    grabber->heldElsewhere.clear();
    tick();
    EXPECT_TRUE(panel->useButton()->isEnabled());
    // mid(1) leaves out the opening line. Three ticks give two lines, because the one in the
    // middle changed only a title and not which keys are held. The last line ends after "uses "
    // since its key list is empty.
    EXPECT_EQ(log.sink().messages(QStringLiteral("hotkeys")).mid(1),
        QStringList({ QStringLiteral("Screenshot keys: macOS now uses Super+Shift+4"),
            QStringLiteral("Screenshot keys: macOS now uses ") }));
    // The same key press that did nothing while keys were held now reaches the enabled button.
    QTest::keyClick(panel, Qt::Key_Return);
    EXPECT_TRUE(environment().hotkeys().usesMacOSScreenshotKeys());
    // Deletion after closing goes through the event loop, so the test has to wait for it.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !open; })) << "the sheet closes itself";

    // Escape cancels, says so and changes nothing.
    environment().hotkeys().resetAll();
    panel = new ScreenshotKeysPanel(services(), QStringLiteral("welcome"), &window);
    open = panel;
    panel->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    // Cleared once the panel is open, so the comparison below sees what Escape logs and not the
    // opening line.
    log.sink().clear();
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_EQ(log.sink().messages(QStringLiteral("hotkeys")),
        QStringList { QStringLiteral("Screenshot keys: panel cancelled") });
    // All shortcuts were reset before this panel opened, so an empty list proves that cancelling
    // assigned nothing.
    EXPECT_TRUE(environment().hotkeys().currentShortcuts().isEmpty());
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !open; }));
    EXPECT_EQ(clock.pendingSleepers(), 0) << "no poll outlives the windows";
}

TEST_F(ScreenshotKeysTest, ChangeRowsSayWhatEachActionKeepsGetsOrLoses)
{
    // With Capture Full Screen left without a shortcut, these three lines produce each kind of
    // row: gets, stays, becomes and loses. Clipboard History is listed because it holds the key
    // that Record Screen is to take.
    assign(HotkeyAction::captureArea, superShift4);
    assign(HotkeyAction::recordScreen, ctrlShiftR);
    assign(HotkeyAction::clipboardHistory, superShift5);
    ScreenshotKeysPanel panel(services(), QStringLiteral("Settings"));
    panel.setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(panel.changeRowLabels(),
        QStringList({ "Capture Full Screen: gets Super+Shift+3", "Capture Area: stays Super+Shift+4",
            "Record Screen: Ctrl+Shift+R becomes Super+Shift+5", "Clipboard History: loses Super+Shift+5" }));
    const auto caps = panel.changeRowCaps();
    ASSERT_EQ(caps.size(), 4);
    // Reduces a row's caps to their text and highlight, so whole rows can be compared as values.
    const auto capsOf = [](const QList<KeyCap*>& row) {
        QList<std::pair<QString, bool>> out;
        for (const KeyCap* cap : row)
            out.append({ cap->keys(), cap->isHighlighted() });
        return out;
    };
    using Caps = QList<std::pair<QString, bool>>;
    EXPECT_EQ(capsOf(caps[0]), (Caps { { "Super+Shift+3", true } }));
    // A key that stays is not highlighted; the highlight marks a key the action newly gets.
    EXPECT_EQ(capsOf(caps[1]), (Caps { { "Super+Shift+4", false } }));
    // The row has one cap, for the new key. The replaced Ctrl+Shift+R appears in the label but
    // gets no cap.
    EXPECT_EQ(capsOf(caps[2]), (Caps { { "Super+Shift+5", true } }));
    EXPECT_TRUE(caps[3].isEmpty()) << "a lost key is struck through, not a key cap";

    // The two values after the action are its shortcut before and after. With neither there is
    // nothing to say about a key, and the action's name stands alone.
    EXPECT_EQ(ScreenshotKeysPanel::changeLabel({ HotkeyAction::captureWindow, std::nullopt, std::nullopt }),
        QStringLiteral("Capture Window"));
    // The functions checked from here on are called without a new panel, so they have to look up
    // their texts at the time of the call.
    Translations::install(AppLanguage::italian);
    EXPECT_EQ(ScreenshotKeysPanel::changeLabel({ HotkeyAction::captureArea, std::nullopt, QStringLiteral("X") }),
        QStringLiteral("Cattura area: riceve X"));
    EXPECT_EQ(ScreenshotKeysPanel::statusNote(0), QStringLiteral("Tutto pronto."));
    // A state filled in by hand, with one key held and no desktop titles, reaches both fallback
    // names: held gives "another program", free gives "no desktop shortcut".
    ScreenshotKeysState held;
    held.usedByMacOS = { ScreenshotKey::area };
    EXPECT_EQ(ScreenshotKeysPanel::keyName(held, ScreenshotKey::area), QStringLiteral("Usato da un altro programma"));
    EXPECT_EQ(ScreenshotKeysPanel::keyName(held, ScreenshotKey::fullScreen),
        QStringLiteral("Nessuna scorciatoia del desktop"));
}

TEST_F(ScreenshotKeysTest, ShortcutsPageStartsWithTheRowTheScreenshotKeyRefusalPointsTo)
{
    grabber->heldElsewhere = { superShift4 };
    ShortcutsSettingsView page(services());
    ASSERT_FALSE(page.sections().isEmpty());
    // Looks for the row inside the first section's own frame, so it fails if the row exists on the
    // page but stands further down.
    EXPECT_EQ(page.sections().first()->frame()->findChild<ScreenshotKeysSettingsRow*>(), page.screenshotKeysRow());
    EXPECT_EQ(page.sections().first()->frame()->findChild<QLabel*>(QStringLiteral("header"))->text(),
        QStringLiteral("Screenshot Keys"));
    page.show();

    Input::ShortcutRecorderField* field = page.recorder(HotkeyAction::captureArea)->field();
    QStringList refusals;
    QObject::connect(field, &Input::ShortcutRecorderField::refused, [&](const QString& m) { refusals.append(m); });
    // With Shift held, Qt reports the symbol and not the digit: on a US keyboard layout Shift+4
    // arrives as the dollar sign. The field still has to recognise Super+Shift+4, refuse it and
    // return false.
    EXPECT_FALSE(field->record(Qt::Key_Dollar, Qt::MetaModifier | Qt::ShiftModifier));
    ASSERT_EQ(refusals.size(), 1);
    // Taken from the button itself, so the refusal's text and the button it sends the user to
    // cannot drift apart unnoticed.
    const QString button = page.screenshotKeysRow()->button()->text();
    EXPECT_EQ(refusals[0],
        QStringLiteral("The desktop uses Super+Shift+4 for screenshots. To give it to Vantorelle, use “%1” at the top "
                       "of this page.")
            .arg(button));
    // An alert left open by the refusal is closed before the row's button is clicked, so that it
    // does not stand over the page when the panel opens.
    if (field->refusalAlert())
        field->refusalAlert()->close();

    // The row's button opens the panel as a sheet of the page's window.
    page.screenshotKeysRow()->button()->click();
    ASSERT_TRUE(page.screenshotKeysRow()->showsPanel());
    EXPECT_EQ(page.screenshotKeysRow()->panel()->place(), QStringLiteral("Settings"));
    // The page has no parent here, so its window is the page itself.
    EXPECT_EQ(page.screenshotKeysRow()->panel()->parentWidget(), page.window());
    page.screenshotKeysRow()->panel()->reject();
    // The row forgets its panel through the event loop after the rejection, and the wait lets that
    // happen before the page on the stack is destroyed.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !page.screenshotKeysRow()->showsPanel(); }));
}

} // namespace
