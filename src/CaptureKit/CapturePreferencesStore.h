#pragma once

#include "CaptureKit/CapturePreferences.h"
#include "Platform/Defaults/RecordStore.h"

/// The one holder of the capture settings for the whole app, under "capturePreferences". GUI thread only.
class CapturePreferencesStore : public Defaults::RecordStore<CapturePreferences> {
public:
    inline static const QString defaultKey = QStringLiteral("capturePreferences");

    explicit CapturePreferencesStore(
        Defaults::UserDefaults& defaults, QString key = defaultKey, QObject* parent = nullptr)
        : RecordStore(defaults, std::move(key), parent)
    {
    }

    /// A copy of the current record.
    CapturePreferences preferences() const { return record(); }
    void setPreferences(const CapturePreferences& preferences) { setRecord(preferences); }
};
