#pragma once

#include "ClipboardKit/ClipboardSettings.h"

#include <QObject>
#include <QString>

#include <functional>

namespace Defaults {
class UserDefaults;
}

/// The one live value of the clipboard settings, kept in the user defaults as JSON bytes under one key. Loaded once
/// when made; every effective change is written at once. GUI thread only.
class ClipboardSettingsStore : public QObject {
    Q_OBJECT
public:
    inline static const QString defaultsKey = QStringLiteral("clipboardSettings");

    /// Loads the stored value; anything missing or unreadable gives defaults, silently and without writing.
    ClipboardSettingsStore(Defaults::UserDefaults& defaults, QString key = defaultsKey, QObject* parent = nullptr);
    /// An in-memory store: holds `settings`, never reads or writes user defaults.
    explicit ClipboardSettingsStore(ClipboardSettings settings, QObject* parent = nullptr);

    /// A copy of the live value.
    ClipboardSettings settings() const { return m_settings; }
    /// Replaces the whole value; an equal value changes nothing, signals nothing and writes nothing.
    void setSettings(const ClipboardSettings& settings);
    /// Changes members in place. Observers hear of it even when nothing changed; the value is written only when
    /// it differs afterwards.
    void modify(const std::function<void(ClipboardSettings&)>& change);
    /// Makes `settings` the live value and tells observers; writes it only when it differs from the old one.
    void storeSettings(const ClipboardSettings& settings);

    Defaults::UserDefaults* defaults() const { return m_defaults; }
    /// Empty for an in-memory store.
    const QString& key() const { return m_key; }

Q_SIGNALS:
    void settingsChanged();

private:
    void save();

    ClipboardSettings m_settings;
    Defaults::UserDefaults* m_defaults = nullptr;
    QString m_key;
};
