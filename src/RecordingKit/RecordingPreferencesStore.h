#pragma once


#include <QJsonObject>
#include <QObject>
#include <QStringList>

namespace Defaults {
class UserDefaults;
}

/// The recording settings, one JSON value under one key of the user defaults. The recorder's own settings
/// arrive with the recording engine.
/// Stand-in: the stored value is kept as it is, without typed members.
class RecordingPreferencesStore : public QObject {
    Q_OBJECT
public:
    RecordingPreferencesStore(Defaults::UserDefaults& defaults, QString key = QStringLiteral("recordingPreferences"),
        QObject* parent = nullptr);

    const QJsonObject& preferences() const { return m_preferences; }

private:
    QJsonObject m_preferences;
    QString m_key;
};

/// The connected microphones. Discovered once at construction; the list follows the sound server later.
class MicrophoneList : public QObject {
    Q_OBJECT
public:
    explicit MicrophoneList(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    QStringList devices() const { return {}; }
};

/// Where unfinished recordings wait until they are moved into the capture folder.
struct RecordingFiles {
    QString folder;
};
