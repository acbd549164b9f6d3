#pragma once

#include "Platform/Defaults/UserDefaults.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace Defaults {

/// The change signal of every `RecordStore`, declared here because a class template cannot declare signals.
class RecordStoreSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    /// The live record was stored or changed in place.
    void changed();
};

/// The one holder of a settings record for the whole app, kept in the user defaults as the record's stored bytes
/// under one key. Loaded once when made; every change that makes the record differ is written at once. GUI thread
/// only. `Record` is a value type with `QByteArray encoded() const`, `static std::optional<Record>
/// decoded(const QByteArray&)` and equality.
template <typename Record> class RecordStore : public RecordStoreSignals {
public:
    /// Reads the stored record: only a data value under the key counts; anything missing, damaged or of another
    /// kind gives the defaults, silently, and stays where it is until the first change is written.
    RecordStore(UserDefaults& defaults, QString key, QObject* parent = nullptr)
        : RecordStoreSignals(parent)
        , m_defaults(&defaults)
        , m_key(std::move(key))
    {
        if (const auto bytes = defaults.data(m_key)) {
            if (auto stored = Record::decoded(*bytes))
                m_record = std::move(*stored);
        }
    }

    /// An in-memory store: holds `record`, never reads or writes user defaults.
    explicit RecordStore(Record record, QObject* parent = nullptr)
        : RecordStoreSignals(parent)
        , m_record(std::move(record))
    {
    }

    const Record& record() const { return m_record; }

    /// Replaces the whole record; an equal record changes nothing, signals nothing and writes nothing.
    void setRecord(const Record& record)
    {
        if (record == m_record)
            return;
        store(record);
    }

    /// Changes members in place, as the settings controls do. Observers hear of it even when nothing changed;
    /// the record is written only when it differs afterwards.
    void modify(const std::function<void(Record&)>& change)
    {
        Record changed = m_record;
        change(changed);
        store(changed);
    }

    /// Makes `record` the live one and tells observers; writes it only when it differs from the old one.
    void store(const Record& record)
    {
        const Record old = std::exchange(m_record, record);
        if (m_record != old)
            persist();
        Q_EMIT changed();
    }

    /// None for an in-memory store.
    UserDefaults* userDefaults() const { return m_defaults; }
    /// Empty for an in-memory store.
    const QString& key() const { return m_key; }

private:
    /// A record that cannot be encoded (a NaN colour) is not stored and not reported: the stored bytes stay as
    /// they were, and the next change that encodes writes again.
    void persist()
    {
        if (!m_defaults)
            return;
        std::optional<QByteArray> bytes;
        try {
            bytes = m_record.encoded();
        } catch (const std::exception&) {
            return;
        }
        m_defaults->set(m_key, *bytes);
    }

    Record m_record;
    UserDefaults* m_defaults = nullptr;
    QString m_key;
};

} // namespace Defaults
