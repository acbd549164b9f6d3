/*
 * Takes shortcuts through setting, grabbing, pressing, recording, refusal, storage and removal
 * over a temporary store and a fake desktop. A shortcut enters through the fixture or a recorder
 * field, and the checks read it back from the center, the store or the grabber, which have to
 * agree. Grabs and handler calls start with bind, so a test that presses keys binds first, while
 * one that only reads assignments need not. Log lines are expected word for word, so rewording one
 * breaks tests here.
 */
#include "HotkeysKit/HotkeyAction.h"
#include "HotkeysKit/HotkeyCenter.h"
#include "HotkeysKit/HotkeyConflict.h"
#include "HotkeysKit/HotkeyRecorder.h"
#include "HotkeysKit/ScreenshotKeys.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Input/FakeKeyGrabber.h"
#include "Platform/Input/GlobalShortcuts.h"
#include "Platform/Input/ShortcutRecorderField.h"
#include "Platform/SystemLog/SystemLog.h"
#include "support/TestEnvironment.h"
#include "translations/Translations.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using Input::Shortcut;
using Input::KeyCode::digit3;
using Input::KeyCode::digit4;
using Input::KeyCode::digit5;
namespace Mask = Input::ModifierMask;

namespace {

const Shortcut superShift3 { digit3, Mask::command | Mask::shift };
const Shortcut superShift4 { digit4, Mask::command | Mask::shift };
const Shortcut superShift5 { digit5, Mask::command | Mask::shift };
const Shortcut superShiftA { Input::KeyCode::a, Mask::command | Mask::shift };
const Shortcut ctrlAltA { Input::KeyCode::a, Mask::control | Mask::option };

// One store, one fake desktop, one package and the center over them; `reopen` plays a restart.
struct Fixture {
    // Declared first so that it is destroyed last: the directory has to outlast the store that
    // keeps its data in it. The same rule orders the rest, since the shortcuts are built over the
    // store and the grabber, and the center over the shortcuts.
    QTemporaryDir dir;
    std::unique_ptr<Defaults::UserDefaults> store;
    Input::FakeKeyGrabber grabber;
    std::unique_ptr<Input::GlobalShortcuts> shortcuts;
    std::unique_ptr<HotkeyCenter> center;

    Fixture() { reopen(); }
    void reopen()
    {
        // Torn down from the top, because the center works on the shortcuts and the shortcuts on
        // the store. Replacing the store first would pull it from under the old shortcuts. The
        // handler goes with the center, so a test has to bind again after reopen.
        center.reset();
        shortcuts.reset();
        store = std::make_unique<Defaults::UserDefaults>(dir.path(), QStringLiteral("com.zelvix.vantorelle"));
        shortcuts = std::make_unique<Input::GlobalShortcuts>(
            *store, grabber, SystemLog::Logger(QStringLiteral("test"), QStringLiteral("hotkeys")));
        center = std::make_unique<HotkeyCenter>(*shortcuts);
    }
    void set(HotkeyAction action, const Shortcut& shortcut) { shortcuts->setShortcut(action.shortcutName(), shortcut); }
};

QStringList hotkeyLines(SystemLog::ScopedCapture& capture)
{
    return capture.sink().messages(QStringLiteral("hotkeys"));
}

} // namespace

TEST(HotkeyAction, RawValuesNamesAndOrder)
{
    // The raw value is also the tail of the stored key, as in hotkey_captureArea, so renaming one
    // would orphan shortcuts already saved. The order counts too, because the list is compared as
    // a whole.
    const QStringList expected
        = { "captureArea", "captureWindow", "captureFullscreen", "recordScreen", "pauseRecording", "scrollingCapture",
              "recognizeText", "captureAndPin", "makePinsClickable", "clipboardHistory" };
    QStringList raw;
    for (HotkeyAction action : HotkeyAction::allCases()) {
        raw.append(action.rawValue());
        EXPECT_EQ(HotkeyAction::fromRawValue(action.rawValue()), action);
    }
    EXPECT_EQ(raw, expected);
    EXPECT_EQ(HotkeyAction(HotkeyAction::makePinsClickable).shortcutName(), QStringLiteral("hotkey_makePinsClickable"));
    EXPECT_FALSE(HotkeyAction::fromRawValue(QStringLiteral("CaptureArea")));
    EXPECT_FALSE(HotkeyAction::fromRawValue(QString()));
}

TEST(HotkeyCenter, FreshInstallHasNoShortcutsAndResetRemovesAll)
{
    Fixture f;
    EXPECT_TRUE(f.center->currentShortcuts().isEmpty());
    for (HotkeyAction action : HotkeyAction::allCases())
        EXPECT_FALSE(f.center->shortcut(action));

    f.set(HotkeyAction::captureWindow, ctrlAltA);
    f.center->applyScreenshotKeys();
    // One plus three: captureWindow keeps Ctrl+Alt+A, which is no screenshot key, and the takeover
    // adds the shortcuts for full screen, area and recording.
    EXPECT_EQ(f.center->currentShortcuts().size(), 4);
    f.center->resetAll();
    EXPECT_TRUE(f.center->currentShortcuts().isEmpty());
    // Looks past the center into the store, since a reset that left useless entries behind could
    // still read as no shortcuts above.
    EXPECT_TRUE(f.store->keys().filter(QStringLiteral("hotkey_")).isEmpty());
}

TEST(HotkeyCenter, PressesReachTheHandlerOnlyAfterBinding)
{
    Fixture f;
    SystemLog::ScopedCapture capture;
    f.set(HotkeyAction::captureArea, superShift4);
    QList<HotkeyAction> received;

    // Without a grab the press is lost. It is not queued for the later bind either, as the exact
    // list of two presses below shows.
    f.grabber.press(superShift4);
    EXPECT_FALSE(f.grabber.isGrabbed(superShift4)) << "nothing is registered before the services start";
    EXPECT_TRUE(hotkeyLines(capture).isEmpty());

    f.center->bind([&](HotkeyAction action) { received.append(action); });
    EXPECT_TRUE(f.center->isBound());
    f.grabber.press(superShift4);
    f.grabber.press(superShift4);
    EXPECT_EQ(received, (QList<HotkeyAction> { HotkeyAction::captureArea, HotkeyAction::captureArea }));
    EXPECT_EQ(hotkeyLines(capture), (QStringList { "Hotkey captureArea", "Hotkey captureArea" }));

    // A shortcut set after binding moves the grab along; the old combination no longer fires.
    f.set(HotkeyAction::captureArea, ctrlAltA);
    EXPECT_FALSE(f.grabber.isGrabbed(superShift4));
    f.grabber.press(ctrlAltA);
    EXPECT_EQ(received.size(), 3);
    f.center->resetAll();
    // A reset while bound has to release the grabs as well, or the desktop would keep withholding
    // the keys from other programs.
    EXPECT_TRUE(f.grabber.grabbed().isEmpty());
}

TEST(HotkeyCenter, AGrabHeldElsewhereIsReportedAndLogged)
{
    Fixture f;
    SystemLog::ScopedCapture capture;
    f.grabber.heldElsewhere.insert(ctrlAltA);
    f.set(HotkeyAction::recognizeText, ctrlAltA);
    QStringList failed;
    // Connected before bind, because the failure arises there: setting a shortcut that is held
    // elsewhere succeeds, and only the attempt to register it fails.
    QObject::connect(f.shortcuts.get(), &Input::GlobalShortcuts::registrationFailed,
        [&](const QString& name) { failed.append(name); });
    f.center->bind([](HotkeyAction) {});

    EXPECT_EQ(failed, QStringList { "hotkey_recognizeText" });
    const auto failure = f.shortcuts->registrationFailure(QStringLiteral("hotkey_recognizeText"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->failure, Input::GrabFailure::heldByOtherClient);
    EXPECT_EQ(hotkeyLines(capture),
        QStringList { "Shortcut Ctrl+Alt+A for hotkey_recognizeText not registered: held by another program" });

    // Once the other program lets go, setting the shortcut again registers it.
    f.grabber.heldElsewhere.clear();
    // The same value as before still has to count as a retry. Skipping it as unchanged would leave
    // the shortcut dead and the old failure on record.
    f.set(HotkeyAction::recognizeText, ctrlAltA);
    EXPECT_FALSE(f.shortcuts->registrationFailure(QStringLiteral("hotkey_recognizeText")));
    EXPECT_TRUE(f.grabber.isGrabbed(ctrlAltA));
}

TEST(HotkeyCenter, StoredShortcutSurvivesARestartOfTheStore)
{
    Fixture f;
    f.set(HotkeyAction::clipboardHistory, ctrlAltA);
    // The stored form is a map of two 64-bit integers. The A key has code 0, so a zero key is a
    // real key here and must not be taken for a missing one.
    EXPECT_EQ(f.store->object(QStringLiteral("hotkey_clipboardHistory")),
        QVariant(QVariantMap { { "key", qint64(0) }, { "modifiers", qint64(Mask::control | Mask::option) } }));

    f.reopen();
    EXPECT_EQ(f.center->shortcut(HotkeyAction::clipboardHistory), ctrlAltA);
    QList<HotkeyAction> received;
    f.center->bind([&](HotkeyAction action) { received.append(action); });
    f.grabber.press(ctrlAltA);
    EXPECT_EQ(received, QList<HotkeyAction> { HotkeyAction::clipboardHistory });

    // A value that is not a shortcut reads as none rather than as a wrong key.
    f.store->set(QStringLiteral("hotkey_captureArea"), QStringLiteral("Super+Shift+4"));
    // Two ways to be malformed: the entry above is text where a map is expected, and this one is a
    // map whose key is text and which has no modifiers.
    f.store->set(QStringLiteral("hotkey_captureWindow"), QVariantMap { { "key", QStringLiteral("21") } });
    EXPECT_FALSE(f.center->shortcut(HotkeyAction::captureArea));
    EXPECT_FALSE(f.center->shortcut(HotkeyAction::captureWindow));
}

TEST(HotkeyConflict, Detect)
{
    // Ctrl+Alt+A is given to two actions so that a case can tell which holder is named:
    // recordScreen, which comes before clipboardHistory.
    const HotkeyCenter::Assignment current = {
        { HotkeyAction::captureArea, superShiftA },
        { HotkeyAction::recordScreen, ctrlAltA },
        { HotkeyAction::clipboardHistory, ctrlAltA },
    };
    const Shortcut superOptionShift4 { digit4, Mask::command | Mask::option | Mask::shift };
    const Shortcut ctrlAltB { 0x0B, Mask::control | Mask::option };
    struct Case {
        const char* what;
        Shortcut candidate;
        HotkeyAction action;
        bool systemUses;
        std::optional<HotkeyConflict> expected;
    };
    // The cases fix the order of the checks. The action's own entry is no conflict, and another
    // action's claim wins even when the system holds the key too: Ctrl+Alt+A with systemUses true
    // still names recordScreen. Only then does systemUses count, split into the screenshot keys
    // and the rest. With systemUses false and no other holder, even Super+Shift+4 is free.
    const QList<Case> cases = {
        { "another action's shortcut", superShiftA, HotkeyAction::captureWindow, false,
            HotkeyConflict::makeOtherAction(HotkeyAction::captureArea) },
        { "its own shortcut", superShiftA, HotkeyAction::captureArea, false, std::nullopt },
        { "two holders: the first in order", ctrlAltA, HotkeyAction::captureArea, true,
            HotkeyConflict::makeOtherAction(HotkeyAction::recordScreen) },
        { "a screenshot key the system holds", superShift4, HotkeyAction::captureArea, true,
            HotkeyConflict::makeMacOSScreenshotKey() },
        { "the same key once the system let go", superShift4, HotkeyAction::captureArea, false, std::nullopt },
        { "another system shortcut", ctrlAltB, HotkeyAction::captureWindow, true, HotkeyConflict::makeMacOS() },
        { "Super+Alt+Shift+4 is no screenshot key", superOptionShift4, HotkeyAction::captureArea, true,
            HotkeyConflict::makeMacOS() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HotkeyConflict::detect(c.candidate, c.action, current, c.systemUses), c.expected) << c.what;

    EXPECT_EQ(HotkeyConflict::makeOtherAction(HotkeyAction::captureArea).description(),
        QStringLiteral("otherAction(captureArea)"));
    EXPECT_EQ(HotkeyConflict::makeMacOSScreenshotKey().description(), QStringLiteral("macOSScreenshotKey"));
    EXPECT_EQ(HotkeyConflict::makeMacOS().description(), QStringLiteral("macOS"));
}

TEST(HotkeyRecorder, RefusesConflictsAndStoresWhatItAccepts)
{
    Fixture f;
    SystemLog::ScopedCapture capture;
    f.set(HotkeyAction::captureArea, superShift4);
    f.grabber.heldElsewhere.insert(ctrlAltA);
    QList<std::pair<HotkeyConflict, QString>> asked;
    // The callback only words the refusal: it gets the conflict and the shortcut as text, and what
    // it returns is what the field signals and shows. The prefix sets its output apart from the
    // package's own messages.
    HotkeyRecorder recorder(*f.center, HotkeyAction::captureWindow, QStringLiteral("Capture Window"),
        [&](const HotkeyConflict& conflict, const QString& text) {
            asked.append({ conflict, text });
            return QStringLiteral("refused: ") + text;
        });
    recorder.show();
    Input::ShortcutRecorderField* field = recorder.field();
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Capture Window"));
    QStringList refusals;
    QObject::connect(field, &Input::ShortcutRecorderField::refused, [&](const QString& m) { refusals.append(m); });

    // Another action's shortcut, typed as Qt reports it on a US keyboard (Shift+4 is "$").
    EXPECT_FALSE(field->record(Qt::Key_Dollar, Qt::MetaModifier | Qt::ShiftModifier));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].first, HotkeyConflict::makeOtherAction(HotkeyAction::captureArea));
    EXPECT_EQ(asked[0].second, QStringLiteral("Super+Shift+4"));
    EXPECT_EQ(refusals, QStringList { "refused: Super+Shift+4" });
    ASSERT_TRUE(field->refusalAlert());
    EXPECT_TRUE(field->refusalAlert()->isVisible());
    EXPECT_EQ(field->refusalAlert()->text(), QStringLiteral("refused: Super+Shift+4"));
    field->refusalAlert()->close();
    EXPECT_EQ(hotkeyLines(capture),
        QStringList { "Shortcut refused for captureWindow: Super+Shift+4, otherAction(captureArea)" });
    EXPECT_FALSE(f.center->shortcut(HotkeyAction::captureWindow));

    // Held by another program: refused as a system shortcut, the store keeps what it had.
    f.set(HotkeyAction::captureWindow, superShiftA);
    EXPECT_FALSE(field->record(Qt::Key_A, Qt::ControlModifier | Qt::AltModifier));
    // The conflict does not tell who holds the key: a grab lost to another program comes out as
    // macOS, like any system shortcut that is no screenshot key.
    EXPECT_EQ(asked.last().first, HotkeyConflict::makeMacOS());
    EXPECT_EQ(f.center->shortcut(HotkeyAction::captureWindow), superShiftA);

    // The package's own rules: a plain key or a Shift-only key is no global shortcut; function keys are.
    const qsizetype before = asked.size();
    EXPECT_FALSE(field->record(Qt::Key_B, Qt::NoModifier));
    EXPECT_FALSE(field->record(Qt::Key_B, Qt::ShiftModifier));
    EXPECT_EQ(refusals.last(),
        QStringLiteral("“Shift+B” can't be used as a global shortcut: press it together with Ctrl, Alt or Super."));
    EXPECT_EQ(asked.size(), before) << "the package refuses before the app's check";

    // The app's own menu items keep their shortcuts.
    const Shortcut ctrlAltQ { 0x0C, Mask::control | Mask::option };
    f.shortcuts->setMenuItemShortcuts({ { ctrlAltQ, QStringLiteral("Quit") } });
    EXPECT_FALSE(field->record(Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_EQ(refusals.last(), QStringLiteral("“Ctrl+Alt+Q” is already used by the menu item “Quit”."));

    // Accepted: stored under the action's shortcut name.
    EXPECT_TRUE(field->record(Qt::Key_F5, Qt::NoModifier));
    // F5 needs no modifier, so the stored mask is 0. The key code 0x60 is in the logic's numbering
    // and is not Qt's value for the key.
    EXPECT_EQ(f.center->shortcut(HotkeyAction::captureWindow), (Shortcut { 0x60, 0 }));
    EXPECT_TRUE(field->record(Qt::Key_B, Qt::MetaModifier | Qt::AltModifier));
    const Shortcut superAltB { 0x0B, Mask::command | Mask::option };
    EXPECT_EQ(f.center->shortcut(HotkeyAction::captureWindow), superAltB);
    EXPECT_EQ(Shortcut::fromStoredValue(f.store->object(QStringLiteral("hotkey_captureWindow"))), superAltB);
    EXPECT_EQ(field->text(), QStringLiteral("Super+Alt+B"));
}

TEST(HotkeyRecorder, OwnShortcutIsAcceptedAndKeysEditTheField)
{
    Fixture f;
    f.set(HotkeyAction::captureArea, superShift4);
    f.center->bind([](HotkeyAction) {});
    HotkeyRecorder recorder(*f.center, HotkeyAction::captureArea, QStringLiteral("Capture Area"),
        [](const HotkeyConflict&, const QString&) { return QStringLiteral("no"); });
    recorder.show();
    // Focus arrives through the event loop, so the test waits for it. Recording begins with the
    // focus, and a check made at once could run ahead of it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&recorder));
    recorder.activateWindow();
    recorder.field()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.field()->hasFocus(); }));

    // While recording, global grabs step aside so that even our own shortcuts reach the field.
    EXPECT_TRUE(recorder.field()->isRecording());
    EXPECT_FALSE(f.grabber.isGrabbed(superShift4));
    // Key_4 here and Key_Dollar in the test above lead to the same shortcut, as the field maps
    // both to the digit key. The action's own combination is no conflict, so it is accepted and
    // recording ends, which brings the grab back.
    QTest::keyClick(recorder.field(), Qt::Key_4, Qt::MetaModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.center->shortcut(HotkeyAction::captureArea), superShift4);
    EXPECT_FALSE(recorder.field()->refusalAlert());
    EXPECT_FALSE(recorder.field()->isRecording());
    EXPECT_TRUE(f.grabber.isGrabbed(superShift4));

    // Backspace alone removes the shortcut; Esc stops recording without a change.
    recorder.field()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.field()->isRecording(); }));
    QTest::keyClick(recorder.field(), Qt::Key_Escape);
    EXPECT_FALSE(recorder.field()->isRecording());
    EXPECT_EQ(f.center->shortcut(HotkeyAction::captureArea), superShift4);
    recorder.field()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.field()->isRecording(); }));
    QTest::keyClick(recorder.field(), Qt::Key_Backspace);
    EXPECT_FALSE(f.center->shortcut(HotkeyAction::captureArea));
    // captureArea held the only shortcut, so after its removal no grab may come back when
    // recording ends.
    EXPECT_TRUE(f.grabber.grabbed().isEmpty());
}

TEST(ScreenshotKeys, KeysAndTheirActions)
{
    // 0x120000 is 0x100000 for Command plus 0x20000 for Shift.
    EXPECT_EQ(ScreenshotKey::modifiers, 0x120000u);
    struct Case {
        ScreenshotKey key;
        int keyCode;
        HotkeyAction action;
        const char* text;
    };
    // The key codes do not follow the digits: 3 and 4 are 20 and 21, but 5 is 23, with the 6 key
    // at 22 in between. Code that counted up from 20 would take the wrong key for recording.
    const QList<Case> cases = {
        { ScreenshotKey::fullScreen, 20, HotkeyAction::captureFullscreen, "Super+Shift+3" },
        { ScreenshotKey::area, 21, HotkeyAction::captureArea, "Super+Shift+4" },
        { ScreenshotKey::recording, 23, HotkeyAction::recordScreen, "Super+Shift+5" },
    };
    ASSERT_EQ(ScreenshotKey::allCases().size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(ScreenshotKey::allCases()[i], c.key);
        EXPECT_EQ(c.key.shortcut(), (Shortcut { c.keyCode, 0x120000 }));
        EXPECT_EQ(c.key.action(), c.action);
        EXPECT_EQ(c.key.shortcutDescription(), QString::fromUtf8(c.text));
    }
    EXPECT_FALSE(ScreenshotKey::isScreenshotShortcut({ 22, 0x120000 })) << "22 is the 6 key";
    // 0x1A0000 adds 0x80000, Option, to the mask. The modifiers must match exactly, so containing
    // Command and Shift is not enough.
    EXPECT_FALSE(ScreenshotKey::isScreenshotShortcut({ 21, 0x1A0000 }));

    Fixture f;
    f.grabber.heldElsewhere.insert(superShift5);
    EXPECT_FALSE(ScreenshotKey(ScreenshotKey::area).isUsedByMacOS(*f.center));
    EXPECT_TRUE(ScreenshotKey(ScreenshotKey::recording).isUsedByMacOS(*f.center));
}

TEST(ScreenshotKeys, PlanSteps)
{
    using Step = ScreenshotKeysPlan::Step;
    // The three assignments come first in each expected plan, and the removals follow as the tail.
    // A step holds the action, the shortcut before and the one after; none as the last value means
    // that the shortcut is taken away.
    const auto assignments = [](const QList<Step>& tail) {
        QList<Step> steps = { { HotkeyAction::captureFullscreen, std::nullopt, superShift3 },
            { HotkeyAction::captureArea, std::nullopt, superShift4 },
            { HotkeyAction::recordScreen, std::nullopt, superShift5 } };
        return steps + tail;
    };
    EXPECT_EQ(ScreenshotKeysPlan::steps({}), assignments({}));

    auto expected = assignments({ { HotkeyAction::captureWindow, superShift4, std::nullopt } });
    // captureArea moves from Super+Shift+A to Super+Shift+4, so its before value is filled in.
    // captureWindow held that second key and loses it, or one combination would belong to two
    // actions.
    expected[1].before = superShiftA;
    EXPECT_EQ(ScreenshotKeysPlan::steps(
                  { { HotkeyAction::captureWindow, superShift4 }, { HotkeyAction::captureArea, superShiftA } }),
        expected);

    // Removals have an order of their own: pauseRecording comes before clipboardHistory although
    // the call lists them the other way round.
    EXPECT_EQ(ScreenshotKeysPlan::steps(
                  { { HotkeyAction::clipboardHistory, superShift5 }, { HotkeyAction::pauseRecording, superShift3 } }),
        assignments({ { HotkeyAction::pauseRecording, superShift3, std::nullopt },
            { HotkeyAction::clipboardHistory, superShift5, std::nullopt } }));
}

TEST(ScreenshotKeys, ApplyPreviewAndCompleteness)
{
    Fixture f;
    SystemLog::ScopedCapture capture;
    f.set(HotkeyAction::captureWindow, superShift4);
    f.set(HotkeyAction::captureArea, superShiftA);
    EXPECT_FALSE(f.center->usesMacOSScreenshotKeys());
    const QList<ScreenshotKeysChange> preview = {
        { HotkeyAction::captureFullscreen, std::nullopt, QStringLiteral("Super+Shift+3") },
        { HotkeyAction::captureArea, QStringLiteral("Super+Shift+A"), QStringLiteral("Super+Shift+4") },
        { HotkeyAction::recordScreen, std::nullopt, QStringLiteral("Super+Shift+5") },
        { HotkeyAction::captureWindow, QStringLiteral("Super+Shift+4"), std::nullopt },
    };
    EXPECT_EQ(f.center->screenshotKeysChanges(), preview);

    f.center->applyScreenshotKeys();
    EXPECT_TRUE(f.center->usesMacOSScreenshotKeys());
    EXPECT_FALSE(f.center->shortcut(HotkeyAction::captureWindow));
    EXPECT_EQ(f.center->shortcut(HotkeyAction::captureArea), superShift4);
    EXPECT_EQ(hotkeyLines(capture),
        QStringList { "Screenshot keys: assigned captureFullscreen none → Super+Shift+3, "
                      "captureArea Super+Shift+A → Super+Shift+4, recordScreen none → Super+Shift+5, "
                      "captureWindow Super+Shift+4 → none" });

    // Twice in a row: three unchanged steps, the same assignment, the line again.
    const auto assignment = f.center->currentShortcuts();
    f.center->applyScreenshotKeys();
    EXPECT_EQ(f.center->currentShortcuts(), assignment);
    // captureWindow no longer holds a screenshot key, so its removal step is gone from the line.
    // The three assignments are listed even though nothing changes.
    EXPECT_EQ(hotkeyLines(capture).last(),
        QStringLiteral("Screenshot keys: assigned captureFullscreen Super+Shift+3 → Super+Shift+3, "
                       "captureArea Super+Shift+4 → Super+Shift+4, recordScreen Super+Shift+5 → Super+Shift+5"));

    // Only two of three, or a look-alike with another modifier, is not the takeover.
    f.set(HotkeyAction::recordScreen, ctrlAltA);
    EXPECT_FALSE(f.center->usesMacOSScreenshotKeys());
    f.set(HotkeyAction::recordScreen, superShift5);
    f.set(HotkeyAction::captureArea, { digit4, Mask::command | Mask::option | Mask::shift });
    EXPECT_FALSE(f.center->usesMacOSScreenshotKeys());
}

TEST(HotkeyRecorder, SpeaksItalian)
{
    // Installed before the recorder is built, since the placeholder is checked without any later
    // change of language.
    ASSERT_EQ(Translations::install(AppLanguage::italian), QStringLiteral("it"));
    Fixture f;
    HotkeyRecorder recorder(*f.center, HotkeyAction::captureArea, QStringLiteral("Cattura area"),
        [](const HotkeyConflict&, const QString& text) { return text; });
    EXPECT_EQ(recorder.field()->placeholderText(), QStringLiteral("Registra scorciatoia"));
    QString refusal;
    QObject::connect(recorder.field(), &Input::ShortcutRecorderField::refused, [&](const QString& m) { refusal = m; });
    // A plain B is refused by the package itself, so this checks that its sentence is translated
    // too. The callback would have returned just the shortcut's text.
    recorder.field()->record(Qt::Key_B, Qt::NoModifier);
    EXPECT_EQ(refusal,
        QStringLiteral("“B” non può essere usata come scorciatoia globale: premila insieme a Ctrl, Alt o Super."));
    // The language outlasts this test: left in Italian, later tests that compare English messages
    // would fail.
    Translations::install(AppLanguage::english);
}
