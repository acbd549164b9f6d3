/*
 * Drives the recording settings page in-process and compares its widgets with the stored
 * preferences, the recording coordinator's state and the capture folder. The fixture builds the
 * page on the first call of page(), so a test can first put in place the stored data, permission
 * or devices the page is to start from. User input is imitated by emitting a widget's signal or
 * clicking it, and the outcome is read back through the same store the page was given. Device
 * lists and a picked microphone arrive through the event loop, so the microphone test waits for
 * them.
 */
#include "App/Recording/RecordingCoordinator.h"
#include "App/Settings/FolderPathLabel.h"
#include "App/Settings/RecordingSettingsView.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "RecordingKit/RecordingPreferencesStore.h"
#include "SettingsFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>

namespace {

class RecordingPageTest : public SettingsTest {
protected:
    // Built on first use rather than in SetUp, so whatever a test stores before its first call is
    // what the new page reads. Later calls return the same page, which lets a test check that it
    // follows changes made afterwards.
    RecordingSettingsView& page()
    {
        if (!m_page)
            m_page = std::make_unique<RecordingSettingsView>(
                environment().recordingPreferences(), environment().capturePreferences(), environment().recording());
        return *m_page;
    }
    void TearDown() override
    {
        // The page works on the environment's stores and coordinator, so it goes before the base
        // class's teardown. Left to the member's destructor, it would outlive that step.
        m_page.reset();
        SettingsTest::TearDown();
    }
    RecordingPreferencesStore& store() { return environment().recordingPreferences(); }

    static QStringList items(QComboBox* picker)
    {
        QStringList texts;
        for (int i = 0; i < picker->count(); ++i)
            texts.append(picker->itemText(i));
        return texts;
    }

private:
    std::unique_ptr<RecordingSettingsView> m_page;
};

TEST_F(RecordingPageTest, NothingStoredShowsTheDefaultsAndEveryChoiceInOrder)
{
    EXPECT_EQ(page().countdownPicker()->currentText(), QStringLiteral("3 seconds"));
    EXPECT_EQ(page().frameRatePicker()->currentText(), QStringLiteral("60 per second"));
    EXPECT_EQ(page().resolutionPicker()->currentText(), QStringLiteral("Balanced"));
    EXPECT_TRUE(page().pointerToggle()->isChecked());
    EXPECT_TRUE(page().clicksToggle()->isChecked());
    EXPECT_FALSE(page().systemSoundToggle()->isChecked());
    EXPECT_EQ(items(page().microphonePicker()), QStringList({ "None" }));
    EXPECT_EQ(items(page().countdownPicker()), QStringList({ "None", "3 seconds", "5 seconds", "10 seconds" }));
    EXPECT_EQ(items(page().frameRatePicker()), QStringList({ "30 per second", "60 per second" }));
    EXPECT_EQ(items(page().resolutionPicker()), QStringList({ "Sharp", "Balanced", "Light" }));
}

TEST_F(RecordingPageTest, EachControlWritesItsMemberOnceAndAnEqualValueNothing)
{
    int saves = 0;
    // The comparison adds 0 or 1, so changes to other keys leave the count alone.
    QObject::connect(defaults.get(), &Defaults::UserDefaults::changed, [&saves](const QString& key) {
        saves += key == RecordingPreferencesStore::defaultKey;
    });
    // The values already set: nothing is written.
    page().countdownPicker()->activated(1);
    // Emitting activated(1) runs the page's handler as a pick of row 1 would, but does not move
    // the box's own index. Row 1 is "60 per second", the value already in force.
    page().frameRatePicker()->activated(1);
    page().resolutionPicker()->activated(1);
    page().pointerToggle()->clicked(true);
    page().systemSoundToggle()->clicked(false);
    EXPECT_EQ(saves, 0);
    // Repeating a default must not write it out either: the key stays absent.
    EXPECT_FALSE(defaults->contains(RecordingPreferencesStore::defaultKey));

    // Starts from the defaults and gathers every step's change. After the third step it holds ten
    // seconds, thirty frames and light together, so a control that reset another one's member
    // would fail the comparison.
    RecordingPreferences expected;
    struct Step {
        std::function<void()> act;
        std::function<void(RecordingPreferences&)> change;
    };
    const QList<Step> steps {
        { [&] { page().countdownPicker()->activated(3); }, [](auto& p) { p.countdown = RecordingCountdown::tenSeconds; } },
        { [&] { page().frameRatePicker()->activated(0); }, [](auto& p) { p.frameRate = RecordingFrameRate::thirty; } },
        { [&] { page().resolutionPicker()->activated(2); }, [](auto& p) { p.resolution = RecordingResolution::light; } },
        { [&] { page().pointerToggle()->click(); }, [](auto& p) { p.showsPointer = false; } },
        { [&] { page().clicksToggle()->click(); }, [](auto& p) { p.showsClicks = false; } },
        { [&] { page().systemSoundToggle()->click(); }, [](auto& p) { p.recordsSystemAudio = true; } },
    };
    for (const Step& step : steps) {
        step.act();
        step.change(expected);
        EXPECT_EQ(store().preferences(), expected);
    }
    // Six steps and six saves: no control writes twice for one act.
    EXPECT_EQ(saves, steps.size());
    // The bare signal left the box's index where it was, so this text shows that the page set the
    // row again from the stored value.
    EXPECT_EQ(page().countdownPicker()->currentText(), QStringLiteral("10 seconds"));
    EXPECT_TRUE(page().systemSoundToggle()->isChecked());

    // As after a restart: a new store reads every choice back.
    RecordingPreferencesStore reread(*defaults);
    EXPECT_EQ(reread.preferences(), expected);
}

TEST_F(RecordingPageTest, DamagedStoredPreferencesShowTheDefaults)
{
    // The closing brace is missing, so the text is not valid JSON. It is stored before the first
    // page() call, and the page has to be built from it.
    defaults->set(RecordingPreferencesStore::defaultKey, QByteArray("{\"countdown\": 7, \"frameRate\": \"fast\""));
    EXPECT_EQ(page().countdownPicker()->currentText(), QStringLiteral("3 seconds"));
    EXPECT_EQ(page().frameRatePicker()->currentText(), QStringLiteral("60 per second"));
}

TEST_F(RecordingPageTest, AudioControlsRestFromTheSelectionUntilTheVideoIsFinished)
{
    using State = RecordingCoordinator::State;
    // Builds the page while the coordinator is still untouched, so the loop tests a live page
    // following state changes and not one that reads the state at construction.
    page();
    for (State state : { State::selecting, State::countingDown, State::recording, State::finishing, State::idle }) {
        environment().recording().setState(state);
        // Finishing still counts as busy. Idle comes last in the list, so the loop also proves
        // that the audio controls are enabled again.
        const bool idle = state == State::idle;
        EXPECT_EQ(page().systemSoundToggle()->isEnabled(), idle) << int(state);
        EXPECT_EQ(page().microphonePicker()->isEnabled(), idle) << int(state);
        EXPECT_TRUE(page().countdownPicker()->isEnabled()) << int(state);
        EXPECT_TRUE(page().pointerToggle()->isEnabled()) << int(state);
    }
}

TEST_F(RecordingPageTest, MicrophonePickerOffersTheMenusChoicesAndStoresThroughTheFlow)
{
    permissions->setStatus(Permission::microphone, PermissionStatus::granted);
    devices->setMicrophones({ { "pulse:a", "Studio & Co\nline two" }, { "pulse:b", "Webcam" } });
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return page().microphonePicker()->count() == 3; }));
    // The line break in the device's name becomes a space, which keeps the row on one line, and
    // the ampersand is shown once, as it was given.
    EXPECT_EQ(items(page().microphonePicker()), QStringList({ "None", "Studio & Co line two", "Webcam" }));

    // Row 0 is None, so row 2 is the second device, pulse:b.
    page().microphonePicker()->activated(2);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return store().preferences().microphone.has_value(); }));
    EXPECT_EQ(*store().preferences().microphone, (MicrophoneChoice { "pulse:b", "Webcam" }));
    EXPECT_EQ(page().microphonePicker()->currentText(), QStringLiteral("Webcam"));

    // Unplugged: the stored one stays chosen as its own row.
    devices->setMicrophones({ { "pulse:a", "Studio" } });
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return page().microphonePicker()->count() == 3; }));
    // The device list no longer has pulse:b, so the row's text has to come from the name stored
    // beside the identifier.
    EXPECT_EQ(page().microphonePicker()->currentText(), QStringLiteral("Webcam (not connected)"));

    page().microphonePicker()->activated(0);
    EXPECT_FALSE(store().preferences().microphone);
    EXPECT_EQ(page().microphonePicker()->currentText(), QStringLiteral("None"));

}

TEST_F(RecordingPageTest, FolderShowsTheCaptureFolderAbbreviatedAndWholeInItsTooltip)
{
    const QString home = QDir::homePath();
    EXPECT_EQ(page().folderLabel()->shownPath(),
        FolderPathLabel::displayPath(CapturePreferences::defaultSaveFolder().toLocalFile()));
    EXPECT_TRUE(page().folderLabel()->shownPath().startsWith("~/")) << page().folderLabel()->shownPath().toStdString();

    // The label already exists here, so it has to follow the store's change without the page being
    // rebuilt.
    environment().capturePreferences().modify(
        [&](CapturePreferences& p) { p.saveFolder = QUrl::fromLocalFile(home + "/Videos/Mine"); });
    EXPECT_EQ(page().folderLabel()->shownPath(), QStringLiteral("~/Videos/Mine"));
    EXPECT_TRUE(page().folderLabel()->toolTip().contains(home + "/Videos/Mine"));

    environment().capturePreferences().modify(
        [&](CapturePreferences& p) { p.saveFolder = QUrl::fromLocalFile("/srv/<i>shared</i>"); });
    EXPECT_EQ(page().folderLabel()->shownPath(), QStringLiteral("/srv/<i>shared</i>"));
    // A QLabel left to detect its format could take the folder's <i> for markup and drop it from
    // the shown path.
    EXPECT_EQ(page().folderLabel()->textFormat(), Qt::PlainText);
}

} // namespace
