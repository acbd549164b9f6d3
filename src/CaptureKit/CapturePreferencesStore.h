#pragma once

#include "CaptureKit/CapturePreferences.h"

#include <QObject>
#include <QString>

#include <functional>

namespace Defaults {
class UserDefaults;
}

/// The one holder of the capture settings for the whole app. Loads them once from the user defaults and writes
/// the whole record back (as JSON bytes under `key`) whenever a change makes it differ. GUI thread only.
class CapturePreferencesStore : public QObject {
    Q_OBJECT
public:
    inline static const QString defaultKey = QStringLiteral("capturePreferences");

    /// Reads the stored record; anything missing or damaged gives the defaults, silently and without writing.
    CapturePreferencesStore(Defaults::UserDefaults& defaults, QString key = defaultKey, QObject* parent = nullptr);

    /// A copy of the current record.
    CapturePreferences preferences() const { return m_preferences; }
    /// Replaces the whole record; an equal record changes nothing, signals nothing and writes nothing.
    void setPreferences(const CapturePreferences& preferences);
    /// Changes members in place, as the settings controls do. Observers hear of it even when nothing changed;
    /// the defaults are written only when the record differs afterwards.
    void modify(const std::function<void(CapturePreferences&)>& change);

    const QString& key() const { return m_key; }

Q_SIGNALS:
    void preferencesChanged();

private:
    void save();

    CapturePreferences m_preferences;
    Defaults::UserDefaults& m_defaults;
    QString m_key;
};
