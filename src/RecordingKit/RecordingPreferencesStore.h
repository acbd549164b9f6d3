#pragma once

#include "Platform/Defaults/RecordStore.h"
#include "RecordingKit/RecordingPreferences.h"

/// The one holder of the recording settings for the whole app, under "recordingPreferences". GUI thread only.
class RecordingPreferencesStore : public Defaults::RecordStore<RecordingPreferences> {
public:
    inline static const QString defaultKey = QStringLiteral("recordingPreferences");

    explicit RecordingPreferencesStore(
        Defaults::UserDefaults& defaults, QString key = defaultKey, QObject* parent = nullptr)
        : RecordStore(defaults, std::move(key), parent)
    {
    }

    /// A copy of the current record.
    RecordingPreferences preferences() const { return record(); }
    void setPreferences(const RecordingPreferences& preferences) { setRecord(preferences); }
};
