/*
 * Builds the recording page and ties its controls to the preferences. A user's pick or click
 * writes one member through the store, the store's changed signal calls refresh, and refresh
 * copies the stored values back into the controls. The handlers listen to activated and clicked,
 * which Qt does not emit for changes made in code, so showing a value does not write it again.
 * Microphones go through m_picker and have a refresh of their own, since their list can change
 * while the page is open. The stores and the coordinator are held by reference and must outlive
 * the page.
 */
#include "App/Settings/RecordingSettingsView.h"

#include "App/Menu/MenuText.h"
#include "App/Recording/RecordingCoordinator.h"
#include "App/Settings/FolderPathLabel.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "Platform/Files/FileNames.h"
#include "RecordingKit/RecordingPreferencesStore.h"

#include <QCheckBox>
#include <QComboBox>

namespace {

/// A picker over every case of `Choice`, each row tagged with its index; a pick writes `member` through the store.
template <typename Choice>
QComboBox* addPicker(RecordingPreferencesStore& store, QObject* context, ZelvixSettingsForm::Section& section,
    const QString& label, Choice RecordingPreferences::*member, QString (*title)(Choice))
{
    auto* picker = new QComboBox;
    // The row number is the only link between a row and its value: row 1 stands for
    // allCases().at(1). Rows must therefore be added in that order and without extra entries, and
    // showChoice relies on the same order.
    for (Choice choice : Choice::allCases())
        picker->addItem(title(choice));
    section.addRow(label, picker);
    // The store is captured by reference, and `context` ends the connection when it is destroyed.
    QObject::connect(picker, &QComboBox::activated, context, [&store, member](int index) {
        const QList<Choice> cases = Choice::allCases();
        // An index outside the cases writes nothing.
        if (index < 0 || index >= cases.size())
            return;
        store.modify([&](RecordingPreferences& p) { p.*member = cases.at(index); });
    });
    return picker;
}

template <typename Choice>
void showChoice(QComboBox* picker, Choice value)
{
    // A value that is not among the cases gives -1, which leaves the picker without a selection.
    picker->setCurrentIndex(int(Choice::allCases().indexOf(value)));
}

} // namespace

RecordingSettingsView::RecordingSettingsView(RecordingPreferencesStore& store, CapturePreferencesStore& capture,
    RecordingCoordinator& recording, QWidget* parent)
    : ZelvixSettingsForm(parent)
    , m_store(store)
    , m_capture(capture)
    , m_recording(recording)
    , m_picker(store, recording.microphones(), recording)
{
    setObjectName(QStringLiteral("recordingPage"));

    Section& video = addSection(tr("Recording"));
    // The template argument settles which overload of title is meant, the one that takes a
    // RecordingCountdown.
    m_countdown = addPicker<RecordingCountdown>(store, this, video, tr("Countdown"), &RecordingPreferences::countdown,
        &RecordingSettingsView::title);
    m_frameRate = addPicker<RecordingFrameRate>(store, this, video, tr("Frame rate"),
        &RecordingPreferences::frameRate, &RecordingSettingsView::title);
    m_resolution = addPicker<RecordingResolution>(store, this, video, tr("Resolution"),
        &RecordingPreferences::resolution, &RecordingSettingsView::title);
    video.setFooter(tr("Select an area, click a window to record its part of the screen, or click the desktop to "
                       "record the whole display. To stop, click Stop in the menu bar or press the shortcut again; "
                       "to pause, restart or discard, use the Vantorelle menu. Sharp keeps every pixel of a Retina "
                       "display; Balanced and Light make smaller files, with softer text. 30 frames per second also "
                       "make smaller files."));

    Section& inVideo = addSection(tr("In the video"));
    // The member pointer tells each box which flag it reports to, so one handler serves all three
    // toggles. It listens to clicked because toggled would also fire when refresh calls
    // setChecked.
    auto addToggle = [this](Section& section, const QString& title, bool RecordingPreferences::*member) {
        auto* box = new QCheckBox(title);
        section.addWidget(box);
        connect(box, &QCheckBox::clicked, this, [this, member](bool on) {
            m_store.modify([&](RecordingPreferences& p) { p.*member = on; });
        });
        return box;
    };
    m_pointer = addToggle(inVideo, tr("Show the pointer"), &RecordingPreferences::showsPointer);
    m_clicks = addToggle(inVideo, tr("Show clicks"), &RecordingPreferences::showsClicks);

    Section& audio = addSection(tr("Audio"));
    m_systemSound = addToggle(audio, tr("Record the Mac's sound"), &RecordingPreferences::recordsSystemAudio);
    // Not made by addPicker: its rows come from m_picker at run time and not from a fixed set of
    // cases.
    m_microphone = new QComboBox;
    audio.addRow(MicrophonePicker::label(), m_microphone);
    connect(m_microphone, &QComboBox::activated, this, [this](int index) {
        const QList<MicrophonePicker::Choice> choices = m_picker.choices();
        if (index >= 0 && index < choices.size())
            m_picker.select(choices.at(index).value);
        // A refused or pending choice leaves the store as it was: show what it holds, not what was picked.
        refreshMicrophones();
    });
    audio.setFooter(tr("The sound of every app except Vantorelle, and your voice, each in a track of its own, your "
                       "voice first. QuickTime plays them together; some apps, such as browsers, play only the first. "
                       "While paused, nothing is recorded. The same choices are in the Vantorelle menu, under Record "
                       "Screen."));

    Section& saving = addSection(tr("Saving"));
    m_folder = new FolderPathLabel;
    saving.addRow(tr("Folder"), m_folder);
    saving.setFooter(tr("Recordings are saved as MP4 in the capture folder, even with automatic saving turned off. "
                        "The folder, and the desktop icons and widgets to hide, are set in Capture."));

    // Changes made elsewhere, such as in the menu, arrive by the same signals as those made on
    // this page. The capture store matters for the folder, and the coordinator's state for
    // enabling the audio controls.
    connect(&m_store, &RecordingPreferencesStore::changed, this, &RecordingSettingsView::refresh);
    connect(&m_capture, &CapturePreferencesStore::changed, this, &RecordingSettingsView::refresh);
    connect(&m_recording, &RecordingCoordinator::stateChanged, this, &RecordingSettingsView::refresh);
    // A device that comes or goes rebuilds only the microphone list; the other controls do not
    // depend on it.
    connect(&m_recording.microphones(), &MicrophoneList::microphonesChanged, this,
        &RecordingSettingsView::refreshMicrophones);
    // Must stay last, since refresh uses every control created above without checking for null.
    refresh();
}

QString RecordingSettingsView::title(RecordingCountdown countdown)
{
    switch (RecordingCountdown::Value(countdown)) {
    case RecordingCountdown::none: return tr("None");
    case RecordingCountdown::threeSeconds: return tr("3 seconds");
    case RecordingCountdown::fiveSeconds: return tr("5 seconds");
    case RecordingCountdown::tenSeconds: return tr("10 seconds");
    }
    // A value without a case gives an empty title.
    return {};
}

QString RecordingSettingsView::title(RecordingFrameRate rate)
{
    // Every rate other than thirty reads as 60 per second, so a further rate would need its own
    // branch.
    return rate == RecordingFrameRate::thirty ? tr("30 per second") : tr("60 per second");
}

QString RecordingSettingsView::title(RecordingResolution resolution)
{
    switch (RecordingResolution::Value(resolution)) {
    case RecordingResolution::sharp: return tr("Sharp");
    case RecordingResolution::balanced: return tr("Balanced");
    case RecordingResolution::light: return tr("Light");
    }
    return {};
}

void RecordingSettingsView::refresh()
{
    // A copy, so all the controls below show one and the same set of preferences.
    const RecordingPreferences p = m_store.preferences();
    showChoice(m_countdown, p.countdown);
    showChoice(m_frameRate, p.frameRate);
    showChoice(m_resolution, p.resolution);
    m_pointer->setChecked(p.showsPointer);
    m_clicks->setChecked(p.showsClicks);
    m_systemSound->setChecked(p.recordsSystemAudio);
    // The sources of a recording under way are fixed from its selection until its video is finished.
    const bool idle = m_recording.state() == RecordingCoordinator::State::idle;
    // Only the two sound sources are locked; the countdown, picture and pointer controls stay
    // usable while a recording is under way.
    m_systemSound->setEnabled(idle);
    m_microphone->setEnabled(idle);
    refreshMicrophones();
    // The folder comes from the capture store, which is why this page shows it as a label and
    // offers no way to change it.
    m_folder->setPath(Files::localPath(m_capture.preferences().captureFolder()));
}

// Rebuilds the list from scratch, so the row numbers match the order of m_picker.choices(), which
// the activated handler uses to turn an index back into a choice.
void RecordingSettingsView::refreshMicrophones()
{
    const QList<MicrophonePicker::Choice> choices = m_picker.choices();
    // Clearing and refilling moves the current index several times; blocking keeps those passing
    // values from anyone listening to the combo box until the function returns.
    const QSignalBlocker blocker(m_microphone);
    m_microphone->clear();
    // If no choice is marked as selected the first row is shown; if several were, the last of them
    // would win.
    int selected = 0;
    for (int i = 0; i < choices.size(); ++i) {
        const MicrophonePicker::Choice& choice = choices.at(i);
        // Device names come from outside: one plain line, whatever they hold.
        m_microphone->addItem(choice.value ? MenuText::oneLine(choice.title, m_microphone->font()) : choice.title);
        if (choice.isSelected)
            selected = i;
    }
    m_microphone->setCurrentIndex(selected);
}
