#pragma once

#include <QDateTime>
#include <QObject>
#include <QVariant>

#include <optional>

namespace Defaults {

/// A typed key-value store per domain, kept as one JSON file and written whole and atomically on each change.
/// Values keep their type across restarts: data (QByteArray), string (QString), integer (qint64), real (double),
/// bool, date (QDateTime, UTC), list (QVariantList) and dictionary (QVariantMap). A damaged file is read as an
/// empty domain and set aside next to it, never thrown away. Only a missing file is an empty domain: a file that
/// exists but cannot be read (no permission, a folder in its place, a read error) is kept as it is for the whole
/// run, which goes on with the defaults in memory (said once: see readError()). A file that is a symbolic link is
/// replaced at its target, the link kept.
/// Lives on the GUI thread; `changed` is emitted for every key whose value was set or removed.
/// A settings record kept whole under one key has its holder in RecordStore.h.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    /// The domain `domain` stored in `<directory>/<domain>.json`.
    UserDefaults(QString directory, QString domain, QObject* parent = nullptr);

    /// The app's own domain: $XDG_CONFIG_HOME/<bundle id>/<bundle id>.json. Created on first use.
    static UserDefaults& standard();

    const QString& domain() const { return m_domain; }
    const QString& filePath() const { return m_path; }

    /// The stored value, or an invalid QVariant when the key is missing.
    QVariant object(const QString& key) const;
    bool contains(const QString& key) const { return m_values.contains(key); }
    QStringList keys() const { return m_values.keys(); }

    /// Stores `value`; an invalid QVariant removes the key. Values of unsupported types are refused (false).
    bool set(const QString& key, const QVariant& value);
    void remove(const QString& key);

    /// Typed reads: a value of another type reads as missing.
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    std::optional<double> real(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    std::optional<QDateTime> date(const QString& key) const;
    std::optional<QVariantList> list(const QString& key) const;
    std::optional<QStringList> stringList(const QString& key) const;
    std::optional<QVariantMap> dictionary(const QString& key) const;

    /// The whole content of another domain stored beside this one (or of this one), without changing it.
    /// No value when that domain has no file.
    std::optional<QVariantMap> persistentDomain(const QString& domainName) const;

    /// Whether `value` is one of the storable types (checked recursively).
    static bool isStorable(const QVariant& value);

    /// The values of a domain file's content; no value when it is damaged (not a JSON object). A value that cannot be
    /// read costs its key only.
    static std::optional<QVariantMap> decodeDomain(const QByteArray& bytes);

    /// Why the domain's file could not be read at start, in one line; empty when it could, or was missing. While
    /// not empty, nothing is written to the file.
    const QString& readError() const { return m_readError; }

Q_SIGNALS:
    void changed(const QString& key);

private:
    void save();

    QString m_directory;
    QString m_domain;
    QString m_path;
    QVariantMap m_values;
    QString m_readError;
};

} // namespace Defaults
