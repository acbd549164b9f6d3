#pragma once

#include "ZevizuZur/EditorDefaults.h"

#include <QObject>
#include <QString>

#include <functional>

namespace Defaults {
class UserDefaults;
}

/// The one holder of the remembered editor styles for the whole app. Loads them once from the user defaults;
/// every change that makes them differ is written back at once, as JSON bytes under `key`. GUI thread only.
/// Editor windows start from `defaults()` and report their whole value back through `setDefaults`, holding the
/// store weakly (a QPointer).
class EditorDefaultsStore : public QObject {
    Q_OBJECT
public:
    inline static const QString defaultKey = QStringLiteral("editorDefaults");

    /// Reads the stored value. Nothing stored, bytes that are not JSON or no object at the top level give the
    /// built-in defaults, silently; the stored bytes stay as they are until the first change. Writes nothing.
    explicit EditorDefaultsStore(Defaults::UserDefaults& userDefaults, QString key = defaultKey, QObject* parent = nullptr);

    const EditorDefaults& defaults() const { return m_defaults; }
    /// Replaces the whole value; writes it when it differs from the value held before.
    void setDefaults(const EditorDefaults& defaults);
    /// Changes members in place, with the same rule.
    void modify(const std::function<void(EditorDefaults&)>& change);

    Defaults::UserDefaults& userDefaults() const { return m_userDefaults; }
    const QString& key() const { return m_key; }

private:
    /// Stores the encoded value under the key. A value that cannot be encoded (a NaN colour) is not stored and
    /// not reported; the next change that encodes writes again.
    void persist();

    EditorDefaults m_defaults;
    Defaults::UserDefaults& m_userDefaults;
    QString m_key;
};
