#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

/// Secrets kept for the user: generic-password items found by a service and an account, each with a label and a
/// secret of raw bytes. Calls answer a status as the system keychain of the platform the app comes from does, so
/// callers can tell "no such item" from "the keyring is locked" and every other failure.
namespace Keychain {

/// The statuses this layer answers; every other failure uses `notAvailable` with a message of its own.
namespace Status {
constexpr qint32 success = 0;
/// No item with this service and account (and the keyring could be searched: it is unlocked).
constexpr qint32 itemNotFound = -25300;
/// An item with this service and account is already there.
constexpr qint32 duplicateItem = -25299;
/// The operation was cancelled.
constexpr qint32 userCanceled = -128;
/// The keyring is locked and was not unlocked (locked at start, a dismissed prompt, a wrong password).
constexpr qint32 interactionNotAllowed = -25308;
/// No keyring can be reached, or it failed.
constexpr qint32 notAvailable = -25291;
/// The key file could not be read or written, or is not one this user's alone.
constexpr qint32 ioError = -36;
} // namespace Status

/// The fixed text of a status of this layer, for when a call gave no message of its own; empty for others.
QString messageForStatus(qint32 status);

/// What a call answers: a status, a message from the keyring or file system when it failed, and the secret.
struct Result {
    qint32 status = Status::success;
    QString message;
    QByteArray data;
    /// With `itemNotFound`: only the key files were searched, because a keyring that may hold the item could not
    /// be used. A caller that must not lose an item it had (a key whose history is on disk) takes this as a failure.
    bool keyringUnreachable = false;

    bool succeeded() const { return status == Status::success; }
    static Result failure(qint32 status, QString message = QString()) { return { status, std::move(message), {} }; }
};

/// A store of generic-password items. Calls may block (a keyring may ask the user to unlock it) and may be made
/// from any thread.
class GenericPasswordStore {
public:
    virtual ~GenericPasswordStore() = default;

    /// The secret of the item with this service and account.
    virtual Result copyData(const QString& service, const QString& account) = 0;
    /// Adds an item; `duplicateItem` when one with this service and account is already there.
    virtual Result add(const QString& service, const QString& account, const QString& label,
        const QByteArray& secret)
        = 0;
    /// Deletes the items with this service and account; `itemNotFound` when there was none.
    virtual Result remove(const QString& service, const QString& account) = 0;
};

/// The user's own store: the desktop keyring (Secret Service), or a key file of the user's alone where the
/// session has no Secret Service (see SystemKeychain).
std::shared_ptr<GenericPasswordStore> systemStore();

} // namespace Keychain
