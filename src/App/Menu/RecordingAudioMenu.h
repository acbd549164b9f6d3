#pragma once

#include "App/Menu/MicrophonePicker.h"

#include <QObject>
#include <QMenu>
#include <QPointer>


class RecordingCoordinator;
class RecordingPreferencesStore;

/// The tray menu's "Audio" submenu: the system sound toggle and the microphone choice of the next recording.
/// It keeps no state: every fill reads the preferences and the connected microphones, and a change of either
/// fills it again. After a pick the checkmarks are read back from the store, never from the clicked row.
class RecordingAudioMenu : public QObject {
    Q_OBJECT
public:
    RecordingAudioMenu(RecordingPreferencesStore& preferences, MicrophoneList& microphones,
        MicrophonePicker::SetMicrophone setMicrophone, QObject* parent = nullptr);

    /// The submenu this object fills; made once, owned by the caller's menu.
    void attach(QMenu* menu);
    QMenu* menu() const { return m_menu; }
    /// Replaces the submenu's rows with the current ones. Changes and picks fill again from the event loop.
    void fill();

    /// "Mac Sound", which reads "System Sound" here.
    static QString systemSoundTitle();
    static QString noneTitle();

Q_SIGNALS:
    /// After each fill, so the images can be put back.
    void filled(QMenu* menu);

private:
    RecordingPreferencesStore& m_preferences;
    MicrophonePicker m_picker;
    QPointer<QMenu> m_menu;
};
