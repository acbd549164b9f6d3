/*
 * Gets the archive key from the keyring, or makes and stores one when there is none. Both public
 * getters go through load and differ only in whether an unreachable keyring forbids a new key.
 * Keyring results that are failures leave as ClipboardKeyError, with the status and message they
 * came with.
 */
#include "ClipboardKit/ClipboardKey.h"

#include "CoreKit/AppInfo.h"

#include <QCoreApplication>

namespace {

constexpr qsizetype keyBytes = 32;

} // namespace

ClipboardKeyError::ClipboardKeyError(Case c, qint32 status, QString message)
    : m_case(c)
    , m_status(status)
    , m_message(std::move(message))
{
    // Made last, since description reads the three members above; what() then only hands out the
    // finished text.
    m_what = description().toStdString();
}

ClipboardKeyError ClipboardKeyError::keychain(qint32 status, QString message)
{
    return ClipboardKeyError(Case::keychain, status, std::move(message));
}

ClipboardKeyError ClipboardKeyError::malformedKey()
{
    return ClipboardKeyError(Case::malformedKey, 0, QString());
}

QString ClipboardKeyError::description() const
{
    if (m_case == Case::malformedKey)
        return QCoreApplication::translate("ClipboardKeyError", "The Keychain item isn't a 256-bit key");
    QString message = m_message.isEmpty() ? Keychain::messageForStatus(m_status) : m_message;
    if (message.isEmpty())
        message = QCoreApplication::translate("ClipboardKeyError", "unknown");
    // The status goes in before the message, so a "%1" inside the message is not taken for a place
    // to fill.
    return QCoreApplication::translate("ClipboardKeyError", "Keychain error %1 (%2)").arg(m_status).arg(message);
}

ClipboardKeychain::ClipboardKeychain(
    QString service, QString account, QString label, std::shared_ptr<Keychain::GenericPasswordStore> store)
    : service(std::move(service))
    , account(std::move(account))
    , label(std::move(label))
    , store(std::move(store))
{
}

ClipboardKeychain ClipboardKeychain::standard()
{
    // Service and account are what the item is looked up by: with either changed, load would not
    // find the existing key and would make a new one.
    return ClipboardKeychain(AppInfo::bundleIdentifier() + QStringLiteral(".clipboard"), QStringLiteral("archive key"),
        AppInfo::displayName() + QStringLiteral(" clipboard history"));
}

ClipboardKey ClipboardKeychain::key() const
{
    return load(false);
}

ClipboardKey ClipboardKeychain::keyForStoredHistory() const
{
    return load(true);
}

ClipboardKey ClipboardKeychain::load(bool historyStored) const
{
    const Keychain::Result found = store->copyData(service, account);
    // Must come before the next test, which would take the same status as leave to make a key.
    if (found.status == Keychain::Status::itemNotFound && historyStored && found.keyringUnreachable)
        throw ClipboardKeyError::keychain(Keychain::Status::notAvailable, found.message);
    if (found.status == Keychain::Status::itemNotFound) {
        Crypto::SymmetricKey fresh = Crypto::SymmetricKey::random(8 * keyBytes);
        // The key is handed out only once it is stored. If adding fails it is dropped, so no
        // caller can seal data with a key that the next call could not load.
        const Keychain::Result added = store->add(service, account, label, fresh.bytes());
        if (!added.succeeded())
            throw ClipboardKeyError::keychain(added.status, added.message);
        return { std::move(fresh), true };
    }
    // Other failures, such as a refused read, never lead to a new key.
    if (!found.succeeded())
        throw ClipboardKeyError::keychain(found.status, found.message);
    if (found.data.size() != keyBytes)
        throw ClipboardKeyError::malformedKey();
    return { Crypto::SymmetricKey(found.data), false };
}

bool ClipboardKeychain::deleteKey() const
{
    const Keychain::Result removed = store->remove(service, account);
    if (removed.succeeded())
        return true;
    if (removed.status == Keychain::Status::itemNotFound)
        return false;
    throw ClipboardKeyError::keychain(removed.status, removed.message);
}
