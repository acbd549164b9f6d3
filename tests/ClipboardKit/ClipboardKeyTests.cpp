/*
 * Checks the clipboard key provider against a fake password store and, in the last test, against
 * key files in a temporary folder. A Fixture shares its store with the provider, so a test can
 * plant an item, order a failure or read back what the provider wrote. Calls that should fail go
 * through errorOf, which turns the thrown error into a value to compare. Together the tests hold
 * the provider to one rule: a key is made when no item exists, while a malformed item or a failing
 * store ends in an error and never in a replacement key.
 */
#include "ClipboardKit/ClipboardKey.h"

#include "Platform/Keychain/FakePasswordStore.h"
#include "Platform/Keychain/KeyFileStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using Keychain::FakePasswordStore;
namespace Status = Keychain::Status;

namespace {

const QString service = QStringLiteral("com.zelvix.vantorelle.clipboard");
const QString account = QStringLiteral("archive key");
const QString label = QStringLiteral("Vantorelle clipboard history");

// The store comes before the keychain because members are initialised in the order of their
// declaration, and the keychain's initialiser copies the pointer to the store.
struct Fixture {
    std::shared_ptr<FakePasswordStore> store = std::make_shared<FakePasswordStore>();
    ClipboardKeychain keychain { service, account, label, store };
};

// Gives back the ClipboardKeyError that the call throws, or no value when the call returns
// normally. An exception of another type isn't caught here and fails the test that made the call.
std::optional<ClipboardKeyError> errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ClipboardKeyError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

TEST(ClipboardKeychain, TheFirstCallMakesTheItemAndLaterCallsLoadIt)
{
    Fixture f;
    const ClipboardKey first = f.keychain.key();
    EXPECT_TRUE(first.created);
    EXPECT_EQ(first.key.bitCount(), 256);
    const auto item = f.store->item(service, account);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->label, label);
    // The secret is the raw key, 32 bytes for 256 bits, with no encoding around it.
    EXPECT_EQ(item->secret, first.key.bytes());
    EXPECT_EQ(f.store->itemCount(), 1);

    const ClipboardKey second = f.keychain.key();
    EXPECT_FALSE(second.created);
    EXPECT_EQ(second.key, first.key);
}

TEST(ClipboardKeychain, AnItemThatIsNotA256BitKeyIsLeftAsItIs)
{
    // 16 bytes are a 128-bit key and 33 are one byte too many. With 0 the item exists but is
    // empty: it must count as malformed, not as missing, or a new key would be made in its place.
    for (const qsizetype size : { 16, 33, 0 }) {
        SCOPED_TRACE(size);
        Fixture f;
        const QByteArray secret(size, 'k');
        f.store->put(service, account, { QStringLiteral("other"), secret });
        EXPECT_EQ(errorOf([&] { f.keychain.key(); }), ClipboardKeyError::malformedKey());
        // The second call shows that the first one neither repaired nor removed the item.
        EXPECT_EQ(errorOf([&] { f.keychain.key(); }), ClipboardKeyError::malformedKey());
        EXPECT_EQ(f.store->item(service, account)->secret, secret);
        // Two reads and nothing else. An attempt to add or remove would show up here even if it
        // had left the secret unchanged.
        EXPECT_EQ(f.store->calls(), QList({ FakePasswordStore::Operation::copyData, FakePasswordStore::Operation::copyData }));
    }
}

TEST(ClipboardKeychain, FailuresCarryTheirStatus)
{
    using Operation = FakePasswordStore::Operation;
    // An empty message leaves the description to the text known for the status, as with -25308. A
    // message from the store takes its place, and -99 has neither, so it reads "unknown".
    const struct {
        const char* name;
        Operation operation;
        qint32 status;
        QString message;
        QString description;
    } cases[] = {
        { "a locked keyring", Operation::copyData, Status::interactionNotAllowed, QString(),
            "Keychain error -25308 (The keyring is locked.)" },
        { "access refused", Operation::copyData, Status::userCanceled, QStringLiteral("Prompt dismissed"),
            "Keychain error -128 (Prompt dismissed)" },
        { "a status without a text", Operation::copyData, -99, QString(), "Keychain error -99 (unknown)" },
        { "adding fails", Operation::add, Status::notAvailable, QStringLiteral("No such interface"),
            "Keychain error -25291 (No such interface)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // A copyData failure hits the first read. In the add row the read finds nothing as usual,
        // and the failure comes when the new key is stored.
        f.store->failNext(c.operation, c.status, c.message);
        const auto error = errorOf([&] { f.keychain.key(); });
        ASSERT_TRUE(error);
        // Equality leaves the message out, so the text needs its own check below.
        EXPECT_EQ(*error, ClipboardKeyError::keychain(c.status));
        EXPECT_EQ(error->description(), c.description);
        // A failed read must not be taken for a missing item, which would lead to a new key being
        // added.
        EXPECT_EQ(f.store->itemCount(), 0);
    }
}

TEST(ClipboardKeychain, ADuplicateWhenAddingGivesNoKeyAndTheNextCallLoadsTheItemThere)
{
    Fixture f;
    // Stands for another process that stores its key between this provider's read and its add. The
    // new key must not be handed out then, since it was never stored and the next call couldn't
    // return it.
    f.store->failNext(FakePasswordStore::Operation::add, Status::duplicateItem);
    EXPECT_EQ(errorOf([&] { f.keychain.key(); }), ClipboardKeyError::keychain(Status::duplicateItem));

    const QByteArray theirs(32, 't');
    f.store->put(service, account, { label, theirs });
    const ClipboardKey key = f.keychain.key();
    EXPECT_FALSE(key.created);
    EXPECT_EQ(key.key.bytes(), theirs);
}

TEST(ClipboardKeychain, DeleteKey)
{
    Fixture f;
    // Deleting where there is no item is answered with false and isn't an error. A store that
    // fails throws instead, as the end of this test shows.
    EXPECT_FALSE(f.keychain.deleteKey());
    const ClipboardKey first = f.keychain.key();
    EXPECT_TRUE(f.keychain.deleteKey());
    EXPECT_EQ(f.store->itemCount(), 0);
    const ClipboardKey next = f.keychain.key();
    EXPECT_TRUE(next.created);
    EXPECT_NE(next.key, first.key);

    f.store->failNext(FakePasswordStore::Operation::remove, Status::interactionNotAllowed);
    EXPECT_EQ(errorOf([&] { f.keychain.deleteKey(); }), ClipboardKeyError::keychain(Status::interactionNotAllowed));
}

TEST(ClipboardKeychain, StandardItem)
{
    const ClipboardKeychain standard = ClipboardKeychain::standard();
    // Service and account are what an item is found by. With either of them changed, the provider
    // would no longer find a key stored earlier and would make a new one.
    EXPECT_EQ(standard.service, "com.zelvix.vantorelle.clipboard");
    EXPECT_EQ(standard.account, "archive key");
    EXPECT_EQ(standard.label, "Vantorelle clipboard history");
}

TEST(ClipboardKeyError, Equality)
{
    // Two store errors are equal when their status is, whatever their texts. The tests above rely
    // on this when they compare with an error built from a status alone.
    EXPECT_EQ(ClipboardKeyError::keychain(-25300), ClipboardKeyError::keychain(-25300, QStringLiteral("other text")));
    EXPECT_FALSE(ClipboardKeyError::keychain(-25300) == ClipboardKeyError::keychain(-25299));
    EXPECT_FALSE(ClipboardKeyError::keychain(-25300) == ClipboardKeyError::malformedKey());
    EXPECT_EQ(ClipboardKeyError::malformedKey().description(), "The Keychain item isn't a 256-bit key");
}

TEST(EphemeralClipboardKey, HandsOutItsKeyNeverAsNew)
{
    const Crypto::SymmetricKey key = Crypto::SymmetricKey::random();
    const EphemeralClipboardKey provider(key);
    for (int i = 0; i < 3; ++i) {
        const ClipboardKey handed = provider.key();
        EXPECT_EQ(handed.key, key);
        EXPECT_FALSE(handed.created);
    }
}

TEST(ClipboardKeychain, AKeyFileThatIsNotA256BitKeyIsLeftAsItIs)
{
    // Declared first so that it is destroyed last: the folder is deleted after the provider and
    // the store that work in it.
    QTemporaryDir folder;
    const auto files = std::make_shared<Keychain::KeyFileStore>(folder.path());
    const ClipboardKeychain keychain(service, account, label, files);
    for (const qsizetype size : { 16, 33 }) {
        SCOPED_TRACE(size);
        const QByteArray secret(size, 'f');
        // Both sizes use the same folder, so the item of the round before has to go first. In the
        // first round there is nothing to remove, and the result is ignored.
        files->remove(service, account);
        ASSERT_TRUE(files->add(service, account, label, secret).succeeded());
        EXPECT_EQ(errorOf([&] { keychain.key(); }), ClipboardKeyError::malformedKey());
        EXPECT_EQ(files->copyData(service, account).data, secret);
    }
}
