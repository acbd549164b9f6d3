#pragma once

#include "RecordingKit/RecordingPreferences.h"

#include <QObject>
#include <QString>

#include <functional>

namespace Defaults {
class UserDefaults;
}

/// The one holder of the recording settings for the whole app. Loads them once from the user defaults and writes
/// the whole record back (as JSON bytes under `key`) whenever a change makes it differ. GUI thread only.
class RecordingPreferencesStore : public QObject {
    Q_OBJECT
public:
    inline static const QString defaultKey = QStringLiteral("recordingPreferences");

    /// Reads the stored record; anything missing or damaged gives the defaults, silently and without writing.
    RecordingPreferencesStore(Defaults::UserDefaults& defaults, QString key = defaultKey, QObject* parent = nullptr);

    /// A copy of the current record.
    RecordingPreferences preferences() const { return m_preferences; }
    /// Replaces the whole record; an equal record changes nothing, signals nothing and writes nothing.
    void setPreferences(const RecordingPreferences& preferences);
    /// Changes members in place, as the settings controls and the microphone choice do. Observers hear of it even
    /// when nothing changed; the defaults are written only when the record differs afterwards.
    void modify(const std::function<void(RecordingPreferences&)>& change);

    Defaults::UserDefaults& defaults() const { return m_defaults; }
    const QString& key() const { return m_key; }

Q_SIGNALS:
    void preferencesChanged();

private:
    void save();

    RecordingPreferences m_preferences;
    Defaults::UserDefaults& m_defaults;
    QString m_key;
};
