#pragma once

#include "Platform/Keychain/KeyFileStore.h"
#include "Platform/Keychain/Keychain.h"
#include "Platform/Keychain/SecretServiceStore.h"

#include <QSet>

#include <mutex>

namespace Keychain {

/// The user's store of secrets: the desktop keyring, or key files where the session has none.
///
/// Where an item went is noted in a user-defaults domain of its own ("keyStores": service, then account, then
/// "keyring" or "file"), so that a later session never mistakes a missing keyring for a missing item:
/// - an item held by the keyring, at a login whose session bus has no Secret Service, answers `notAvailable`
///   and is never replaced by a file;
/// - an item kept in a key file stays there once a Secret Service appears.
/// Without a Secret Service the item goes to a key file (logged once as the weaker store).
///
/// Safe to call from any thread: calls are made one at a time.
class SystemKeychain final : public GenericPasswordStore {
public:
    /// `configFolder` holds the key files and the domain of notes ($XDG_CONFIG_HOME/<bundle id> for the app).
    explicit SystemKeychain(QString configFolder);

    /// The folder of the app's settings: $XDG_CONFIG_HOME/<bundle id>.
    static QString standardFolder();

    Result copyData(const QString& service, const QString& account) override;
    Result add(const QString& service, const QString& account, const QString& label,
        const QByteArray& secret) override;
    Result remove(const QString& service, const QString& account) override;

    /// The defaults domain of the notes, a file "<domain>.json" in the folder.
    static inline const QString notesDomain = QStringLiteral(VANTORELLE_BUNDLE_ID ".keyring");

private:
    enum class Place { none, keyring, file };

    Place noted(const QString& service, const QString& account) const;
    void note(const QString& service, const QString& account, Place place);
    bool usesFile(const QString& service, const QString& account, Place place) const;
    void logFileStore(const QString& service, const QString& account);

    QString m_folder;
    KeyFileStore m_files;
    SecretServiceStore m_keyring;
    QSet<QString> m_loggedFiles;
    std::mutex m_mutex;
};

} // namespace Keychain
