#pragma once

#include "App/Menu/MicrophonePicker.h"
#include "App/Settings/ZelvixSettingsForm.h"
#include "RecordingKit/RecordingPreferences.h"

class CapturePreferencesStore;
class FolderPathLabel;
class QCheckBox;
class QComboBox;
class RecordingCoordinator;
class RecordingPreferencesStore;

/// The Recording page: countdown, frame rate, resolution, pointer and clicks, the two sound sources and where
/// recordings go. It keeps nothing: every control shows the store and writes one member back into it; the audio
/// controls rest while a recording is under way.
class RecordingSettingsView : public ZelvixSettingsForm {
    Q_OBJECT
public:
    RecordingSettingsView(RecordingPreferencesStore& store, CapturePreferencesStore& capture,
        RecordingCoordinator& recording, QWidget* parent = nullptr);

    static QString title(RecordingCountdown countdown);
    static QString title(RecordingFrameRate rate);
    static QString title(RecordingResolution resolution);

    QComboBox* countdownPicker() const { return m_countdown; }
    QComboBox* frameRatePicker() const { return m_frameRate; }
    QComboBox* resolutionPicker() const { return m_resolution; }
    QCheckBox* pointerToggle() const { return m_pointer; }
    QCheckBox* clicksToggle() const { return m_clicks; }
    QCheckBox* systemSoundToggle() const { return m_systemSound; }
    QComboBox* microphonePicker() const { return m_microphone; }
    FolderPathLabel* folderLabel() const { return m_folder; }

private:
    void refresh();
    void refreshMicrophones();

    RecordingPreferencesStore& m_store;
    CapturePreferencesStore& m_capture;
    RecordingCoordinator& m_recording;
    MicrophonePicker m_picker;
    QComboBox* m_countdown = nullptr;
    QComboBox* m_frameRate = nullptr;
    QComboBox* m_resolution = nullptr;
    QCheckBox* m_pointer = nullptr;
    QCheckBox* m_clicks = nullptr;
    QCheckBox* m_systemSound = nullptr;
    QComboBox* m_microphone = nullptr;
    FolderPathLabel* m_folder = nullptr;
};
