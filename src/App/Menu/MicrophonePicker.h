#pragma once

#include "RecordingKit/MicrophoneList.h"
#include "RecordingKit/RecordingPreferences.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class RecordingCoordinator;
class RecordingPreferencesStore;

/// The microphone choice of the next recording, as the Audio submenu and the recording settings page show it:
/// "None", each connected microphone, and the chosen one that is not connected. It holds no state: the
/// selection is read from the preferences each time, and a write goes through the recording flow, which stores
/// a microphone only once it may be used. Widget-free, so any view can present it.
class MicrophonePicker {
public:
    /// Stores a microphone choice (after the permission is granted) or clears it.
    using SetMicrophone = std::function<void(std::optional<MicrophoneChoice>)>;

    struct Choice {
        /// Shown as it stands: a device's name is never translated (views escape it for their widgets).
        QString title;
        /// The microphone's id; none for "None".
        std::optional<QString> value;
        bool isSelected = false;
        /// The stored microphone, shown with " (not connected)".
        bool isDisconnected = false;
        friend bool operator==(const Choice&, const Choice&) = default;
    };

    MicrophonePicker(RecordingPreferencesStore& preferences, MicrophoneList& microphones, SetMicrophone setMicrophone);
    MicrophonePicker(RecordingPreferencesStore& preferences, MicrophoneList& microphones, RecordingCoordinator& recording);

    /// "Microphone", the picker's label.
    static QString label();

    /// The chosen microphone's id; none when no microphone is chosen.
    std::optional<QString> selection() const;
    /// The rows in order: "None", the connected microphones, then the stored one when it is not connected.
    QList<Choice> choices() const;
    /// The rows for given values; `choices` reads them from the store and the list.
    static QList<Choice> choices(const QList<MicrophoneList::Microphone>& connected,
        const std::optional<MicrophoneChoice>& stored);

    /// None: clears the choice at once, without a permission check. An id: the connected microphone with that id
    /// (with its current name), else the stored choice when it has that id, goes to the recording flow; any other
    /// id does nothing.
    void select(const std::optional<QString>& value);

private:
    RecordingPreferencesStore& m_preferences;
    MicrophoneList& m_microphones;
    SetMicrophone m_setMicrophone;
};
