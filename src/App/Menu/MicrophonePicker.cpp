/*
 * Builds the rows of the microphone choice from the stored preference and the connected devices,
 * and turns a picked row back into a choice. Both are read anew on each call, so a row can be out
 * of date by the time it is picked, and select looks its id up again. Clearing writes to the
 * preferences, while a microphone goes through the callback.
 */
#include "App/Menu/MicrophonePicker.h"

#include "App/Recording/RecordingCoordinator.h"
#include "RecordingKit/RecordingPreferencesStore.h"

#include <QCoreApplication>

MicrophonePicker::MicrophonePicker(
    RecordingPreferencesStore& preferences, MicrophoneList& microphones, SetMicrophone setMicrophone)
    : m_preferences(preferences)
    , m_microphones(microphones)
    , m_setMicrophone(std::move(setMicrophone))
{
}

MicrophonePicker::MicrophonePicker(
    RecordingPreferencesStore& preferences, MicrophoneList& microphones, RecordingCoordinator& recording)
    : MicrophonePicker(preferences, microphones, [&recording](std::optional<MicrophoneChoice> choice) {
        recording.setMicrophone(std::move(choice));
    })
{
}

QString MicrophonePicker::label()
{
    return QCoreApplication::translate("MicrophonePicker", "Microphone");
}

std::optional<QString> MicrophonePicker::selection() const
{
    const auto stored = m_preferences.preferences().microphone;
    if (!stored)
        return std::nullopt;
    return stored->id;
}

QList<MicrophonePicker::Choice> MicrophonePicker::choices() const
{
    return choices(m_microphones.microphones(), m_preferences.preferences().microphone);
}

QList<MicrophonePicker::Choice> MicrophonePicker::choices(
    const QList<MicrophoneList::Microphone>& connected, const std::optional<MicrophoneChoice>& stored)
{
    QList<Choice> rows;
    // "None" carries no value and is selected exactly when nothing is stored.
    rows.append({QCoreApplication::translate("MicrophonePicker", "None"), std::nullopt, !stored, false});
    bool storedIsConnected = false;
    for (const auto& microphone : connected) {
        // Ids are compared whole; two devices of the same name are still two rows.
        const bool selected = stored && stored->id == microphone.id;
        storedIsConnected = storedIsConnected || selected;
        rows.append({microphone.name, microphone.id, selected, false});
    }
    // With "A" stored and only "B" connected, the rows are None, B and A, the last one selected
    // and marked as disconnected.
    if (stored && !storedIsConnected)
        rows.append({stored->name + QCoreApplication::translate("MicrophonePicker", " (not connected)"), stored->id,
            true, true});
    return rows;
}

void MicrophonePicker::select(const std::optional<QString>& value)
{
    if (!value) {
        m_preferences.modify([](RecordingPreferences& preferences) { preferences.microphone = std::nullopt; });
        return;
    }
    // The connected list is searched first so that a renamed device is passed on with its present
    // name, not the stored one.
    for (const auto& microphone : m_microphones.microphones()) {
        if (microphone.id == *value) {
            m_setMicrophone(MicrophoneChoice{microphone.id, microphone.name});
            return;
        }
    }
    if (const auto stored = m_preferences.preferences().microphone; stored && stored->id == *value)
        m_setMicrophone(*stored);
}
