/*
 * Holds the live clipboard settings, loads them from user defaults at construction and writes them
 * back when they change. Every change passes through `storeSettings`, which replaces the value,
 * saves it and then signals.
 */
#include "ClipboardKit/ClipboardSettingsStore.h"

#include "Platform/Defaults/UserDefaults.h"

ClipboardSettingsStore::ClipboardSettingsStore(Defaults::UserDefaults& defaults, QString key, QObject* parent)
    : QObject(parent)
    , m_defaults(&defaults)
    , m_key(std::move(key))
{
    // A value of another kind under the key reads as none.
    if (const auto data = defaults.data(m_key))
        m_settings = ClipboardSettings::decode(*data);
}

ClipboardSettingsStore::ClipboardSettingsStore(ClipboardSettings settings, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{
}

void ClipboardSettingsStore::setSettings(const ClipboardSettings& settings)
{
    if (settings == m_settings)
        return;
    storeSettings(settings);
}

void ClipboardSettingsStore::modify(const std::function<void(ClipboardSettings&)>& change)
{
    // The callback edits a copy, so the live value stays whole until it returns.
    ClipboardSettings changed = m_settings;
    change(changed);
    storeSettings(changed);
}

void ClipboardSettingsStore::storeSettings(const ClipboardSettings& settings)
{
    // The old value decides only about saving; the signal goes out even for an equal value, which
    // `setSettings` filters out beforehand.
    const ClipboardSettings old = std::exchange(m_settings, settings);
    if (m_settings != old)
        save();
    Q_EMIT settingsChanged();
}

void ClipboardSettingsStore::save()
{
    if (!m_defaults)
        return;
    m_defaults->set(m_key, m_settings.encode());
}
