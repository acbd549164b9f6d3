/*
 * Turns status codes into translated text and hands out the one system store the process shares.
 */
#include "Platform/Keychain/Keychain.h"

#include "Platform/Keychain/SystemKeychain.h"

#include <QCoreApplication>

namespace Keychain {

QString messageForStatus(qint32 status)
{
    switch (status) {
    case Status::itemNotFound:
        return QCoreApplication::translate("Keychain", "The item could not be found in the keyring.");
    case Status::duplicateItem:
        return QCoreApplication::translate("Keychain", "The item already exists in the keyring.");
    case Status::userCanceled:
        return QCoreApplication::translate("Keychain", "The operation was cancelled.");
    case Status::interactionNotAllowed:
        return QCoreApplication::translate("Keychain", "The keyring is locked.");
    case Status::notAvailable:
        return QCoreApplication::translate("Keychain", "No keyring is available.");
    case Status::ioError:
        return QCoreApplication::translate("Keychain", "An input/output error occurred.");
    // Success ends up here too, so an empty text does not by itself mean an unknown status.
    default:
        return QString();
    }
}

std::shared_ptr<GenericPasswordStore> systemStore()
{
    // Built on the first call, and only once even if threads race for it. Callers get the same
    // object, so its mutex orders their calls against each other.
    static const std::shared_ptr<GenericPasswordStore> store
        = std::make_shared<SystemKeychain>(SystemKeychain::standardFolder());
    return store;
}

} // namespace Keychain
