// The tray menu's model over the state it observes, the microphone choice and the outside texts in rows.
#include "App/Menu/MenuBarModel.h"
#include "App/Menu/MenuText.h"
#include "App/Menu/MicrophonePicker.h"
#include "Platform/Defaults/UserDefaults.h"
#include "RecordingKit/RecordingPreferencesStore.h"
#include "support/TestEnvironment.h"

#include <QFont>
#include <QFontMetrics>

#include <gtest/gtest.h>

using namespace MenuBarModel;
using Recording = RecordingCoordinator::State;
using Scrolling = ScrollingCoordinator::State;

namespace {

// The starting point for tests of the full menu. A default MenuBarState has the terms not yet
// accepted and gives the short menu, so tests set this one field and then change what they are
// about.
MenuBarState accepted()
{
    MenuBarState state;
    state.termsAccepted = true;
    return state;
}

/// The top-level titles, a separator as "-".
QStringList titles(const QList<MenuEntry>& entries)
{
    QStringList out;
    // Separators are kept as "-", so an index in this list is also the index of the same entry in
    // the model's list. Tests below rely on that to go from a title to its entry.
    for (const MenuEntry& entry : entries)
        out.append(entry.kind == EntryKind::separator ? QStringLiteral("-") : entry.title());
    return out;
}

// Returns the first entry with this title, or null if there is none; submenus are not searched.
// The pointer leads into the caller's list, so that list has to be a named variable that lives as
// long as the pointer is used, and must not be refilled in between.
const MenuEntry* find(const QList<MenuEntry>& entries, const QString& title)
{
    for (const MenuEntry& entry : entries)
        if (entry.kind != EntryKind::separator && entry.title() == title)
            return &entry;
    return nullptr;
}

} // namespace

TEST(MenuBarModel, BeforeTheTermsOnlyTheTermsWindowAndAQuitThatLeavesTheFlagAlone)
{
    const auto entries = MenuBarModel::entries(MenuBarState{});
    EXPECT_EQ(titles(entries), QStringList({"Terms of Use…", "-", "Quit Vantorelle"}));
    // Entry 1 is the separator, so the two items sit at 0 and 2. Quit has a command of its own
    // here, apart from the full menu's, because it must not touch the flag.
    EXPECT_EQ(entries[0].command, MenuCommand::termsWindow);
    EXPECT_EQ(entries[2].command, MenuCommand::quitBeforeTerms);
    EXPECT_EQ(entries[2].keyHint, KeyHint::quit);
}

TEST(MenuBarModel, TheFullMenuInOrderWithItsThreeKeyHints)
{
    EXPECT_EQ(titles(MenuBarModel::entries(accepted())),
        QStringList({"Capture Area", "Capture Window", "Capture Full Screen", "Scrolling Capture", "-", "Record Screen",
            "Audio", "-", "Capture Text (OCR)", "Capture and Pin", "Clipboard History", "-", "Open…", "Settings…",
            "Help", "-", "Quit Vantorelle"}));
    // Collects the titles of entries that carry a hint, in menu order. The comparison therefore
    // also fails when a fourth item gains a hint.
    QStringList hinted;
    for (const MenuEntry& entry : MenuBarModel::entries(accepted()))
        if (entry.keyHint != KeyHint::none)
            hinted.append(entry.title());
    EXPECT_EQ(hinted, QStringList({"Open…", "Settings…", "Quit Vantorelle"}));
    // The list gets a name because the pointer to the Help entry leads into it; a temporary would
    // be gone before the children are read.
    const auto full = MenuBarModel::entries(accepted());
    const MenuEntry* help = find(full, "Help");
    ASSERT_TRUE(help);
    EXPECT_EQ(titles(help->children),
        QStringList({"Vantorelle Help", "About Vantorelle", "Permissions…", "-", "Report a Problem…", "Copy Diagnostics",
            "Buy Me a Coffee", "-", "Privacy", "Terms of Use"}));
}

TEST(MenuBarModel, UpdateItemsFollowConfigurationAndAWaitingUpdate)
{
    struct Case {
        bool configured, waiting;
        bool install, check;
    };
    // The cases are: updates not set up, set up with nothing waiting, and set up with an update
    // ready. In the last one both items show, since a waiting update does not remove the manual
    // check.
    for (const Case& c : {Case{false, false, false, false}, Case{true, false, false, true}, Case{true, true, true, true}}) {
        MenuBarState state = accepted();
        state.updatesConfigured = c.configured;
        state.updateWaiting = c.waiting;
        const QStringList list = titles(MenuBarModel::entries(state));
        SCOPED_TRACE(list.join(" | ").toStdString());
        // Comparing two booleans tests both directions: the install item has to be on top when an
        // update waits, and must not be there otherwise.
        EXPECT_EQ(list.first() == "Install Update…", c.install);
        if (c.install) {
            EXPECT_EQ(list[1], "-");
        }
        EXPECT_EQ(list.contains("Check for Updates…"), c.check);
        if (c.check) {
            // The check item must stand directly before Help: its index plus one is Help's index.
            EXPECT_EQ(list.indexOf("Check for Updates…") + 1, list.indexOf("Help"));
        }
    }
}

TEST(MenuBarModel, ScrollingAndRecordingExcludeEachOtherInEveryState)
{
    // The input states come first, then what the menu must show for them. The titles double as
    // search keys, so a wrong title fails at the lookup and not at a later comparison.
    struct Case {
        Scrolling scrolling;
        Recording recording;
        const char* scrollingTitle;
        bool scrollingEnabled;
        bool cancelShown;
        const char* recordTitle;
        bool recordEnabled;
        bool controls; // the recording controls stand where Audio was
        bool audioEnabled;
    };
    // In each row at most one of the two flows is busy. While scrolling selects or captures, its
    // own item stays enabled so that it can be cancelled or finished, and recording is dimmed.
    // While recording is busy, scrolling is dimmed. Once a flow is finishing, its own item is
    // dimmed too.
    const Case cases[] = {
        {Scrolling::idle, Recording::idle, "Scrolling Capture", true, false, "Record Screen", true, false, true},
        {Scrolling::selecting, Recording::idle, "Scrolling Capture", true, false, "Record Screen", false, false, true},
        {Scrolling::capturing, Recording::idle, "Finish Scrolling Capture", true, true, "Record Screen", false, false,
            true},
        {Scrolling::finishing, Recording::idle, "Scrolling Capture", false, false, "Record Screen", false, false, true},
        {Scrolling::idle, Recording::selecting, "Scrolling Capture", false, false, "Record Screen", true, false, false},
        {Scrolling::idle, Recording::countingDown, "Scrolling Capture", false, false, "Record Screen", true, false,
            false},
        {Scrolling::idle, Recording::recording, "Scrolling Capture", false, false, "Stop Recording", true, true, false},
        {Scrolling::idle, Recording::finishing, "Scrolling Capture", false, false, "Record Screen", false, false, false},
    };
    for (const Case& c : cases) {
        MenuBarState state = accepted();
        state.scrolling = c.scrolling;
        state.recording = c.recording;
        const auto entries = MenuBarModel::entries(state);
        const QStringList list = titles(entries);
        SCOPED_TRACE(list.join(" | ").toStdString());
        const MenuEntry* scrolling = find(entries, c.scrollingTitle);
        ASSERT_TRUE(scrolling);
        EXPECT_EQ(scrolling->enabled, c.scrollingEnabled);
        EXPECT_EQ(scrolling->command, MenuCommand::scrolling);
        EXPECT_EQ(list.contains("Cancel Scrolling Capture"), c.cancelShown);
        if (c.cancelShown) {
            // The cancel item directly follows the finish item. In the capturing case the three
            // capture items take 0 to 2, "Finish Scrolling Capture" is 3 and the cancel item has
            // to be 4.
            EXPECT_EQ(list.indexOf("Cancel Scrolling Capture"), list.indexOf(c.scrollingTitle) + 1);
        }
        const MenuEntry* record = find(entries, c.recordTitle);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->enabled, c.recordEnabled);
        // The place right after the record item holds either the recording controls or Audio. In
        // the idle case "Record Screen" is at 5, so this is 6, where Audio stands.
        const int after = list.indexOf(c.recordTitle) + 1;
        if (c.controls) {
            // Four entries are compared: the three controls and the separator that closes the
            // group, which shows that nothing else follows them there.
            EXPECT_EQ(list.mid(after, 4),
                QStringList({"Pause Recording", "Restart Recording…", "Discard Recording…", "-"}));
            EXPECT_FALSE(list.contains("Audio"));
        } else {
            // value() gives an empty string past the end of the list, so a menu that is too short
            // fails this assertion and the two lines that index entries are not reached.
            ASSERT_EQ(list.value(after), "Audio");
            EXPECT_EQ(entries[after].kind, EntryKind::audioMenu);
            EXPECT_EQ(entries[after].enabled, c.audioEnabled);
        }
    }
}

TEST(MenuBarModel, APausedRecordingOffersResume)
{
    MenuBarState state = accepted();
    state.recording = Recording::recording;
    state.isPaused = true;
    const auto entries = MenuBarModel::entries(state);
    EXPECT_TRUE(find(entries, "Resume Recording"));
    EXPECT_FALSE(find(entries, "Pause Recording"));
    // Resume and Pause are one command under two titles; the item toggles, and the paused state
    // merely decides which word it shows.
    EXPECT_EQ(find(entries, "Resume Recording")->command, MenuCommand::togglePause);
}

TEST(MenuBarModel, PinsSectionFromOnePinOnWithClickableDimmedWhileNoneLetsClicksThrough)
{
    MenuBarState state = accepted();
    QStringList list = titles(MenuBarModel::entries(state));
    EXPECT_EQ(list.mid(list.indexOf("Clipboard History"), 3), QStringList({"Clipboard History", "-", "Open…"}));

    // A single pin is enough for the section. It is compared with a separator on both sides,
    // between the clipboard history and "Open…".
    state.pinCount = 1;
    auto entries = MenuBarModel::entries(state);
    list = titles(entries);
    EXPECT_EQ(list.mid(list.indexOf("Clipboard History"), 5),
        QStringList({"Clipboard History", "-", "Make Pins Clickable", "Close All Pins", "-"}));
    EXPECT_FALSE(find(entries, "Make Pins Clickable")->enabled);
    EXPECT_TRUE(find(entries, "Close All Pins")->enabled);

    // One pin that lets clicks through enables the item. The entries are built again afterwards,
    // since a list already made does not follow later changes to the state.
    state.clickThroughCount = 1;
    entries = MenuBarModel::entries(state);
    EXPECT_TRUE(find(entries, "Make Pins Clickable")->enabled);
}

TEST(MenuBarModel, TheScrollingItemActsByTheStateWhenPicked)
{
    // The mapping is tested without a menu: the action comes from the state alone, so a picked
    // item can act on the present state even if its title was made in an earlier one.
    EXPECT_EQ(scrollingAction(Scrolling::idle), ScrollingAction::start);
    EXPECT_EQ(scrollingAction(Scrolling::selecting), ScrollingAction::cancelSelection);
    EXPECT_EQ(scrollingAction(Scrolling::capturing), ScrollingAction::finish);
    EXPECT_EQ(scrollingAction(Scrolling::finishing), ScrollingAction::nothing);
}

// The microphone choice, on a real store.

namespace {

class PickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Isolation comes first because the next line already builds its path from the test root.
        TestEnvironment::isolate();
        defaults = std::make_unique<Defaults::UserDefaults>(TestEnvironment::root() + "/config", "picker");
        store = std::make_unique<RecordingPreferencesStore>(*defaults);
        // The list has no source of devices, so no microphone is connected in these tests; a
        // picker's rows are "None" and, when one is stored, the microphone that is not connected.
        microphones = std::make_unique<MicrophoneList>(nullptr);
    }

    // Writes the choice straight into the store, going around the picker. Tests use it to set up a
    // stored choice and to play the part of the flow that decides on one.
    void choose(const std::optional<MicrophoneChoice>& choice)
    {
        store->modify([&](RecordingPreferences& p) { p.microphone = choice; });
    }

    // Members are destroyed in reverse order. The store is built on the defaults, so the defaults
    // are declared first and outlive it.
    std::unique_ptr<Defaults::UserDefaults> defaults;
    std::unique_ptr<RecordingPreferencesStore> store;
    std::unique_ptr<MicrophoneList> microphones;
};

using Choice = MicrophonePicker::Choice;
using Microphone = MicrophoneList::Microphone;

} // namespace

TEST(MicrophonePicker, ChoicesForConnectedAndStoredMicrophones)
{
    const QList<Microphone> two = {{"usb-1", "Desk Mic"}, {"usb-2", "Desk Mic"}};
    struct Case {
        const char* name;
        QList<Microphone> connected;
        std::optional<MicrophoneChoice> stored;
        QList<Choice> expected;
    };
    // An expected row is its title, the id it selects, whether it is checked, and whether it
    // stands for a microphone that is not connected. "None" has no id, comes first, and is checked
    // when nothing is stored.
    const Case cases[] = {
        {"nothing connected, none chosen", {}, std::nullopt, {{"None", std::nullopt, true, false}}},
        // Equal names are two rows, each selecting its own id.
        {"two of the same name", two, MicrophoneChoice{"usb-2", "Desk Mic"},
            {{"None", std::nullopt, false, false}, {"Desk Mic", "usb-1", false, false}, {"Desk Mic", "usb-2", true, false}}},
        // The chosen one unplugged: its stored name, last, checked.
        {"chosen one disconnected", {two[0]}, MicrophoneChoice{"gone", "Old Headset"},
            {{"None", std::nullopt, false, false}, {"Desk Mic", "usb-1", false, false},
                {"Old Headset (not connected)", "gone", true, true}}},
        // Back again: the row is gone and the device's own row (with today's name) is checked.
        {"chosen one back", {{"gone", "Headset 2"}}, MicrophoneChoice{"gone", "Old Headset"},
            {{"None", std::nullopt, false, false}, {"Headset 2", "gone", true, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MicrophonePicker::choices(c.connected, c.stored), c.expected);
    }
}

TEST_F(PickerTest, NoneClearsAtOnceAndAMicrophoneGoesThroughTheFlowWithItsCurrentName)
{
    // The callback stands in for the permission flow and records what it is asked without storing
    // anything, so the stored choice stays as it was until the picker itself changes it.
    QList<std::optional<MicrophoneChoice>> asked;
    MicrophonePicker picker(*store, *microphones, [&](std::optional<MicrophoneChoice> c) { asked.append(c); });
    choose(MicrophoneChoice{"gone", "Old Headset"});
    // The selection is the stored id, even though no such microphone is connected. It was stored
    // after the picker was made, so the picker reads the store afresh.
    EXPECT_EQ(picker.selection(), std::optional<QString>("gone"));

    // The stored one picked again while unplugged: its stored choice goes to the flow.
    picker.select(QString("gone"));
    ASSERT_EQ(asked.size(), 1);
    // The id alone was passed to select(); the name was filled in from the stored choice, as there
    // is no connected device to take it from.
    EXPECT_EQ(asked[0], (MicrophoneChoice{"gone", "Old Headset"}));
    // An id nobody has: nothing.
    picker.select(QString("nobody"));
    EXPECT_EQ(asked.size(), 1);

    // None: straight into the store, no permission question.
    picker.select(std::nullopt);
    // The count is still one, so clearing did not go through the callback; the two checks after it
    // show that the store was emptied directly.
    EXPECT_EQ(asked.size(), 1);
    EXPECT_FALSE(store->preferences().microphone);
    EXPECT_FALSE(picker.selection());
}

TEST_F(PickerTest, ARefusedMicrophoneLeavesNoneChecked)
{
    // The flow refuses: it leaves the choice at none, also when another microphone was chosen before.
    choose(MicrophoneChoice{"usb-1", "Desk Mic"});
    // Here the flow answers by clearing the store, as a refusal does. The microphone picked is the
    // one already stored, so the test also shows that the old choice does not survive.
    MicrophonePicker picker(*store, *microphones, [&](std::optional<MicrophoneChoice>) { choose(std::nullopt); });
    picker.select(QString("usb-1"));
    EXPECT_TRUE(picker.choices().first().isSelected);
    // With the choice gone, the row for the stored microphone that is not connected goes too, and
    // "None" is left alone.
    EXPECT_EQ(picker.choices().size(), 1);
}

TEST(MenuText, OutsideTextsBecomeOnePlainElidedRowWithoutMnemonics)
{
    QFont font;
    struct Case {
        const char* name;
        QString text;
        QString expected; // empty: only the shape is checked
    };
    // An ampersand is doubled because a menu would otherwise take it as a mnemonic mark. A run of
    // white space becomes one space: "second\\r\\n\\tthird" turns into "second third". Tags are
    // left as typed characters.
    const Case cases[] = {
        {"ampersand", "Tom & Jerry's Mic", "Tom && Jerry's Mic"},
        {"markup stays text", "<b>bold</b>", "<b>bold</b>"},
        {"line breaks and tabs", "first\nsecond\r\n\tthird", "first second third"},
        {"leading and trailing space", "  \n mic \n", "mic"},
        {"bad UTF-8 as decoded", QString::fromUtf8("caf\xc3 mic"), QString::fromUtf8("caf\xc3 mic")},
        {"10,000 characters", QString(10000, 'x'), {}},
        {"10,000 ampersands", QString(10000, '&'), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString title = MenuText::plainTitle(c.text, font);
        EXPECT_FALSE(title.contains('\n'));
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(title, c.expected);
            continue;
        }
        // The character is the ellipsis, U+2026. Both long texts are far wider than a row, so they
        // must end in it.
        EXPECT_TRUE(title.endsWith(QChar(0x2026)));
        QString shown = title;
        // A doubled ampersand is drawn as one, so the pairs are reduced before measuring;
        // otherwise the title of ampersands would count at about twice its drawn width.
        shown.replace("&&", "&");
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(shown), MenuText::maximumWidth);
        // Every "&" is doubled: none is left alone to mark a mnemonic.
        EXPECT_EQ(QString(title).remove("&&").count('&'), 0);
    }
}
