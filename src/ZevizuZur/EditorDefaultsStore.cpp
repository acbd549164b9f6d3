/*
 * Loads the editor defaults from one user-defaults key at construction, holds them in memory, and
 * writes the whole value back only when a change makes it differ.
 */
#include "ZevizuZur/EditorDefaultsStore.h"

#include "Platform/Defaults/UserDefaults.h"
#include "ZevizuZur/CodingError.h"

EditorDefaultsStore::EditorDefaultsStore(Defaults::UserDefaults& userDefaults, QString key, QObject* parent)
    : QObject(parent)
    , m_userDefaults(userDefaults)
    , m_key(std::move(key))
{
    // Only a data value counts; anything else under the key is left where it is until the first change.
    if (const auto bytes = m_userDefaults.data(m_key)) {
        if (auto stored = EditorDefaults::decoded(*bytes))
            m_defaults = std::move(*stored);
    }
}

void EditorDefaultsStore::setDefaults(const EditorDefaults& defaults)
{
    const EditorDefaults previous = std::exchange(m_defaults, defaults);
    if (m_defaults == previous)
        return;
    persist();
}

void EditorDefaultsStore::modify(const std::function<void(EditorDefaults&)>& change)
{
    EditorDefaults changed = m_defaults;
    change(changed);
    setDefaults(changed);
}

void EditorDefaultsStore::persist()
{
    // Encoding runs before the store is touched, so a failure leaves the earlier bytes in place
    // while m_defaults keeps the new value.
    try {
        m_userDefaults.set(m_key, m_defaults.encoded());
    } catch (const EncodingError&) {
    }
}
