#pragma once

#include "Platform/Crypto/Crypto.h"
#include "Platform/Keychain/Keychain.h"

#include <QString>

#include <exception>
#include <memory>
#include <string>

/// Why the clipboard archive's key could not be had.
class ClipboardKeyError : public std::exception {
public:
    enum class Case {
        /// A keyring call failed with this status.
        keychain,
        /// The item exists but does not hold a 256-bit key.
        malformedKey,
    };

    /// `message` is the keyring's own text for the failure; empty for the status's fixed text.
    static ClipboardKeyError keychain(qint32 status, QString message = QString());
    static ClipboardKeyError malformedKey();

    Case kind() const { return m_case; }
    qint32 status() const { return m_status; }

    /// The text the user and the diagnostics log see.
    QString description() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    /// Equal when the same case with the same status; the message plays no part.
    friend bool operator==(const ClipboardKeyError& a, const ClipboardKeyError& b)
    {
        return a.m_case == b.m_case && (a.m_case != Case::keychain || a.m_status == b.m_status);
    }

private:
    ClipboardKeyError(Case c, qint32 status, QString message);

    Case m_case;
    qint32 m_status;
    QString m_message;
    std::string m_what;
};

/// The archive key a provider hands out, and whether this very call made it.
struct ClipboardKey {
    Crypto::SymmetricKey key;
    /// True only when no key existed before the call: files sealed with an earlier key cannot be opened with it.
    bool created = false;
};

/// Where the clipboard archive gets its key.
class ClipboardKeyProviding {
public:
    virtual ~ClipboardKeyProviding() = default;
    /// Throws ClipboardKeyError (Crypto::CryptoError when the system's random source fails). May block: a keyring
    /// may ask the user to unlock it, so never on the GUI thread.
    virtual ClipboardKey key() const = 0;
    /// The key while a sealed history is on disk: a new key is made only where the provider is sure no key is kept
    /// any more, since a new one leaves that history unreadable for good. Throws as key() does.
    virtual ClipboardKey keyForStoredHistory() const { return key(); }
};

/// The key kept as a generic-password item of the user's keyring: loaded, or made at random and stored the first
/// time. A copyable value; calls go to `store`, the user's keyring unless a test gives another.
class ClipboardKeychain final : public ClipboardKeyProviding {
public:
    ClipboardKeychain(QString service, QString account, QString label,
        std::shared_ptr<Keychain::GenericPasswordStore> store = Keychain::systemStore());

    /// The app's own item: the bundle identifier and ".clipboard", "archive key", the display name and
    /// " clipboard history".
    static ClipboardKeychain standard();

    QString service;
    QString account;
    /// Given to the item when it is added.
    QString label;
    std::shared_ptr<Keychain::GenericPasswordStore> store;

    /// Loads the item's key, or makes one and adds the item when there is none. An item that does not hold
    /// exactly 32 bytes is left as it is and answers malformedKey.
    ClipboardKey key() const override;
    /// As key(), but when the item was not found only because the keyring that may hold it can't be used, no key
    /// is made: that keyring's failure (notAvailable) is thrown instead.
    ClipboardKey keyForStoredHistory() const override;
    /// Deletes the item: true when there was one, false when there was none. The next key() makes a new key.
    bool deleteKey() const;

private:
    ClipboardKey load(bool historyStored) const;
};

/// A key held in memory only: handed out as it is, never reported as new, never stored.
class EphemeralClipboardKey final : public ClipboardKeyProviding {
public:
    explicit EphemeralClipboardKey(Crypto::SymmetricKey key)
        : m_key(std::move(key))
    {
    }

    ClipboardKey key() const override { return { m_key, false }; }

private:
    Crypto::SymmetricKey m_key;
};
