#pragma once

#include <QJsonObject>
#include <QObject>

namespace Defaults {
class UserDefaults;
}

/// The clipboard history's settings, one JSON value under one key of the user defaults.
/// Stand-in: the stored value is kept as it is, without typed members.
class ClipboardSettingsStore : public QObject {
    Q_OBJECT
public:
    ClipboardSettingsStore(Defaults::UserDefaults& defaults, QString key = QStringLiteral("clipboardSettings"),
        QObject* parent = nullptr);

    const QJsonObject& settings() const { return m_settings; }
    const QString& key() const { return m_key; }

private:
    QJsonObject m_settings;
    QString m_key;
};

/// Where the clipboard archive keeps its files.
struct ClipboardStore {
    QString folder;
};
