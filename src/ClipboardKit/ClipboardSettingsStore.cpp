#include "ClipboardKit/ClipboardSettingsStore.h"

#include "Platform/Defaults/UserDefaults.h"

#include <QJsonDocument>

ClipboardSettingsStore::ClipboardSettingsStore(Defaults::UserDefaults& defaults, QString key, QObject* parent)
    : QObject(parent)
    , m_key(std::move(key))
{
    if (auto data = defaults.data(m_key))
        m_settings = QJsonDocument::fromJson(*data).object();
}
