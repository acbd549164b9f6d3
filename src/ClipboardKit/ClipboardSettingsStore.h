#pragma once

#include "ClipboardKit/ClipboardSettings.h"
#include "Platform/Defaults/RecordStore.h"

/// The one live value of the clipboard settings, under "clipboardSettings". GUI thread only.
class ClipboardSettingsStore : public Defaults::RecordStore<ClipboardSettings> {
public:
    inline static const QString defaultsKey = QStringLiteral("clipboardSettings");

    explicit ClipboardSettingsStore(
        Defaults::UserDefaults& defaults, QString key = defaultsKey, QObject* parent = nullptr)
        : RecordStore(defaults, std::move(key), parent)
    {
    }
    /// An in-memory store: holds `settings`, never reads or writes user defaults.
    explicit ClipboardSettingsStore(ClipboardSettings settings, QObject* parent = nullptr)
        : RecordStore(std::move(settings), parent)
    {
    }

    /// A copy of the live value.
    ClipboardSettings settings() const { return record(); }
    void setSettings(const ClipboardSettings& settings) { setRecord(settings); }
    void storeSettings(const ClipboardSettings& settings) { store(settings); }
};
