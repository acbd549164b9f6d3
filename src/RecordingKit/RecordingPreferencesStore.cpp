/*
 * Keeps the recording settings in memory and mirrors them as encoded bytes under one defaults key,
 * writing only when the new value differs from the held one.
 */
#include "RecordingKit/RecordingPreferencesStore.h"

#include "Platform/Defaults/UserDefaults.h"

RecordingPreferencesStore::RecordingPreferencesStore(Defaults::UserDefaults& defaults, QString key, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_key(std::move(key))
{
    // Only a data value counts; whatever else is stored stays untouched until the first change is saved.
    if (const auto bytes = m_defaults.data(m_key)) {
        // Bytes that cannot be decoded leave the built-in defaults in place.
        if (const auto stored = RecordingPreferences::decoded(*bytes))
            m_preferences = *stored;
    }
}

void RecordingPreferencesStore::setPreferences(const RecordingPreferences& preferences)
{
    if (preferences == m_preferences)
        return;
    m_preferences = preferences;
    Q_EMIT preferencesChanged();
    save();
}

void RecordingPreferencesStore::modify(const std::function<void(RecordingPreferences&)>& change)
{
    // The callback edits a copy, so the old value remains for the comparison and survives if
    // `change` throws.
    RecordingPreferences copy = m_preferences;
    change(copy);
    const bool changed = copy != m_preferences;
    m_preferences = copy;
    if (changed)
        save();
    Q_EMIT preferencesChanged();
}

void RecordingPreferencesStore::save()
{
    m_defaults.set(m_key, m_preferences.encoded());
}
