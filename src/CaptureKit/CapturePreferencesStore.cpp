#include "CaptureKit/CapturePreferencesStore.h"

#include "Platform/Defaults/UserDefaults.h"

CapturePreferencesStore::CapturePreferencesStore(Defaults::UserDefaults& defaults, QString key, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_key(std::move(key))
{
    // Only a data value counts: a string or anything else under the key is left where it is until the first change.
    if (const auto bytes = m_defaults.data(m_key)) {
        if (const auto stored = CapturePreferences::decoded(*bytes))
            m_preferences = *stored;
    }
}

void CapturePreferencesStore::setPreferences(const CapturePreferences& preferences)
{
    if (preferences == m_preferences)
        return;
    m_preferences = preferences;
    Q_EMIT preferencesChanged();
    save();
}

void CapturePreferencesStore::modify(const std::function<void(CapturePreferences&)>& change)
{
    CapturePreferences copy = m_preferences;
    change(copy);
    const bool changed = copy != m_preferences;
    m_preferences = copy;
    if (changed)
        save();
    Q_EMIT preferencesChanged();
}

void CapturePreferencesStore::save()
{
    m_defaults.set(m_key, m_preferences.encoded());
}
