#pragma once

#include "Platform/Defaults/RecordStore.h"
#include "ZevizuZur/EditorDefaults.h"

/// The one holder of the remembered editor styles for the whole app, under "editorDefaults". GUI thread only.
/// Editor windows start from `defaults()` and report their whole value back through `setDefaults`, holding the
/// store weakly (a QPointer).
class EditorDefaultsStore : public Defaults::RecordStore<EditorDefaults> {
public:
    inline static const QString defaultKey = QStringLiteral("editorDefaults");

    explicit EditorDefaultsStore(
        Defaults::UserDefaults& userDefaults, QString key = defaultKey, QObject* parent = nullptr)
        : RecordStore(userDefaults, std::move(key), parent)
    {
    }

    const EditorDefaults& defaults() const { return record(); }
    void setDefaults(const EditorDefaults& defaults) { setRecord(defaults); }
};
