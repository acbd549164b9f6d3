/*
 * Chooses between the desktop keyring and key files for each item, and notes the choice so that
 * later calls go to the same place. Each of copyData, add and remove locks the mutex, reads the
 * note, asks usesFile where to go, and updates the note according to the outcome. An empty
 * optional from the keyring means it cannot be used at all: an item noted there then fails, and an
 * item without a note falls back to the files. Any other keyring answer, failures included, is
 * final.
 */
#include "Platform/Keychain/SystemKeychain.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/XdgPaths.h"
#include "Platform/SystemLog/SystemLog.h"

#include <QCoreApplication>
#include <QSet>

namespace Keychain {

namespace {

// Under this key lies a map from service to a map from account to one of the two place words
// below. Changing a word would make existing notes read as no note.
const QString storesKey = QStringLiteral("keyStores");
const QString keyringPlace = QStringLiteral("keyring");
const QString filePlace = QStringLiteral("file");

const SystemLog::Logger& log()
{
    static const SystemLog::Logger logger(QStringLiteral(VANTORELLE_BUNDLE_ID), QStringLiteral("app"));
    return logger;
}

Result keyringMissing()
{
    return Result::failure(Status::notAvailable,
        QCoreApplication::translate("Keychain",
            "The keyring that holds this key is not running (no Secret Service on the session bus)."));
}

} // namespace

// m_files is built from m_folder, so m_folder has to be declared first in the class: members are
// initialised in the order of declaration.
SystemKeychain::SystemKeychain(QString configFolder)
    : m_folder(std::move(configFolder))
    , m_files(m_folder)
{
}

QString SystemKeychain::standardFolder()
{
    return Files::xdgConfigHome() + QStringLiteral("/" VANTORELLE_BUNDLE_ID);
}

// A domain of its own, read afresh for each call: the app's main domain belongs to the GUI thread, and these
// calls come from the clipboard archive's worker.
SystemKeychain::Place SystemKeychain::noted(const QString& service, const QString& account) const
{
    const Defaults::UserDefaults notes(m_folder, notesDomain);
    // A missing dictionary, service or account each yields an empty value, so the chain ends in an
    // empty string and the answer is Place::none, as for an unknown word.
    const QString place = notes.dictionary(storesKey).value_or(QVariantMap()).value(service).toMap().value(account).toString();
    if (place == keyringPlace)
        return Place::keyring;
    if (place == filePlace)
        return Place::file;
    return Place::none;
}

// Reads the whole map, changes one entry and writes it back, so callers hold m_mutex to keep two
// updates from losing one another. Emptied levels are pruned: clearing the only account of the
// only service removes storesKey altogether.
void SystemKeychain::note(const QString& service, const QString& account, Place place)
{
    Defaults::UserDefaults notes(m_folder, notesDomain);
    QVariantMap stores = notes.dictionary(storesKey).value_or(QVariantMap());
    QVariantMap accounts = stores.value(service).toMap();
    if (place == Place::none)
        accounts.remove(account);
    else
        accounts.insert(account, place == Place::keyring ? keyringPlace : filePlace);
    if (accounts.isEmpty())
        stores.remove(service);
    else
        stores.insert(service, accounts);
    if (stores.isEmpty())
        notes.remove(storesKey);
    else
        notes.set(storesKey, stores);
}

// A keyring note wins even if a file lies at the item's path; the disk is looked at only when
// there is no note.
bool SystemKeychain::usesFile(const QString& service, const QString& account, Place place) const
{
    // A key file in place is the key in use, also when the notes were lost.
    return place == Place::file || (place == Place::none && m_files.contains(service, account));
}

// Logs once per path for the life of this object. Callers hold m_mutex, which also guards
// m_loggedFiles.
void SystemKeychain::logFileStore(const QString& service, const QString& account)
{
    const QString path = m_files.path(service, account);
    if (m_loggedFiles.contains(path))
        return;
    m_loggedFiles.insert(path);
    log().notice(QStringLiteral("Keyring: no Secret Service on the session bus; the key \"%1\" is kept in %2, "
                                "readable by this user only: a weaker store than a keyring")
                     .arg(service, path));
}

Result SystemKeychain::copyData(const QString& service, const QString& account)
{
    const std::lock_guard lock(m_mutex);
    const Place place = noted(service, account);
    bool keyringTried = false;
    if (!usesFile(service, account, place)) {
        const std::optional<Result> result = m_keyring.copyData(service, account);
        if (result) {
            // Writes the note only when it would change, so repeated reads of a noted item do not
            // rewrite it.
            if (result->succeeded() && place != Place::keyring)
                note(service, account, Place::keyring);
            return *result;
        }
        // The item is known to be in the keyring, so looking in the files would answer
        // itemNotFound for a key that still exists, and the caller might make a second one.
        if (place == Place::keyring)
            return keyringMissing();
        // Set only when there was no note and no file. An item noted as a file whose file is gone
        // therefore gets a plain itemNotFound, without the flag below.
        keyringTried = true;
    }
    logFileStore(service, account);
    Result result = m_files.copyData(service, account);
    if (result.succeeded() && place != Place::file)
        note(service, account, Place::file);
    // No note says where the item went (a first start, or notes lost or damaged): the keyring out of reach may
    // still hold it.
    if (keyringTried && result.status == Status::itemNotFound) {
        result.keyringUnreachable = true;
        result.message = QCoreApplication::translate("Keychain",
            "No key file is kept, and the keyring that may hold the key is not running (no Secret Service on the "
            "session bus).");
    }
    return result;
}

Result SystemKeychain::add(const QString& service, const QString& account, const QString& label,
    const QByteArray& secret)
{
    const std::lock_guard lock(m_mutex);
    const Place place = noted(service, account);
    // An item noted as a file stays with the files even when a keyring is running now, so one item
    // does not end up in both stores.
    if (!usesFile(service, account, place)) {
        const std::optional<Result> result = m_keyring.add(service, account, label, secret);
        if (result) {
            if (result->succeeded())
                note(service, account, Place::keyring);
            return *result;
        }
        // Adding a file here would put a second secret beside the one the keyring holds.
        if (place == Place::keyring)
            return keyringMissing();
    }
    logFileStore(service, account);
    const Result result = m_files.add(service, account, label, secret);
    if (result.succeeded())
        note(service, account, Place::file);
    return result;
}

Result SystemKeychain::remove(const QString& service, const QString& account)
{
    const std::lock_guard lock(m_mutex);
    const Place place = noted(service, account);
    Result result;
    if (usesFile(service, account, place)) {
        result = m_files.remove(service, account);
    } else if (const std::optional<Result> removed = m_keyring.remove(service, account)) {
        result = *removed;
    } else if (place == Place::keyring) {
        // Returns before the note is touched, so the item is still looked for in the keyring once
        // that runs again.
        return keyringMissing();
    } else {
        result = m_files.remove(service, account);
    }
    // With itemNotFound the note points at nothing and is cleared as after a deletion, which
    // leaves the next add free to choose a store. Other failures keep it, since the item may still
    // be there.
    if (result.succeeded() || result.status == Status::itemNotFound)
        note(service, account, Place::none);
    return result;
}

} // namespace Keychain
