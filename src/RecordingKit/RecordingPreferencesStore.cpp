#include "RecordingKit/RecordingPreferencesStore.h"

#include "Platform/Defaults/UserDefaults.h"

#include <QJsonDocument>

RecordingPreferencesStore::RecordingPreferencesStore(Defaults::UserDefaults& defaults, QString key, QObject* parent)
    : QObject(parent)
    , m_key(std::move(key))
{
    if (auto data = defaults.data(m_key))
        m_preferences = QJsonDocument::fromJson(*data).object();
}
