#pragma once

#include "Platform/Keychain/Keychain.h"

namespace Keychain {

/// Items kept as files holding just the secret's bytes, one file per item in one folder: the store of a session
/// without a keyring. A file is written whole under a temporary name, with mode 0600, and then given its name
/// without replacing anything there. Reading refuses a link and a file that is not this user's, and tightens a
/// looser mode (logged), since anyone who reads the file has the secret.
class KeyFileStore final : public GenericPasswordStore {
public:
    explicit KeyFileStore(QString folder);

    const QString& folder() const { return m_folder; }
    /// The item's file: its service and account, percent-encoded so neither can name another folder.
    QString path(const QString& service, const QString& account) const;
    /// Whether anything at all (a file, a link, a folder) is at the item's path.
    bool contains(const QString& service, const QString& account) const;

    Result copyData(const QString& service, const QString& account) override;
    Result add(const QString& service, const QString& account, const QString& label,
        const QByteArray& secret) override;
    Result remove(const QString& service, const QString& account) override;

private:
    QString m_folder;
};

} // namespace Keychain
