#pragma once

#include "Platform/Keychain/Keychain.h"

#include <optional>

namespace Keychain {

/// The desktop keyring through the Secret Service on the session bus (gnome-keyring, KeePassXC, KWallet).
/// Items live in the keyring's default collection. A locked collection is offered to the user to unlock (the
/// keyring's own prompt); until it is unlocked nothing is looked up, because a locked keyring answers a search as
/// if it held nothing, and "nothing" would make a caller create a second secret.
/// Each call answers no value when the session bus has no Secret Service (none running and none it can start), and
/// `add` also when the keyring has no default collection and cannot make one (no prompt can be shown).
class SecretServiceStore {
public:
    std::optional<Result> copyData(const QString& service, const QString& account);
    /// Adds the item without replacing one that is there, then reads the item back: when another process stored
    /// one meanwhile, ours is taken away again and the call answers `duplicateItem`.
    std::optional<Result> add(const QString& service, const QString& account, const QString& label,
        const QByteArray& secret);
    std::optional<Result> remove(const QString& service, const QString& account);
};

} // namespace Keychain
