/*
 * Checks hashing, authenticated encryption, random bytes and signature verification against known
 * vectors and against altered inputs. Sealed data is one array of nonce, ciphertext and tag, and
 * the encryption tests build, measure and damage it by that layout. Encryption reports bad input
 * by throwing an error with a kind, which a helper catches for comparison, while signature
 * verification answers with true or false even when a size is wrong. The tests share no state and
 * can run in any order.
 */
#include "Platform/Crypto/Crypto.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Crypto;

namespace {

// Runs an operation that should throw and gives back the error's kind. If nothing is thrown, the
// test is marked as failed and a kind that no case below expects is returned.
CryptoError::Kind failureOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const CryptoError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no error";
    return CryptoError::Kind::underlyingFailure;
}

} // namespace

TEST(Sha256, PublishedDigests)
{
    // The lengths matter as well as the contents. The 56-byte message leaves no room in its
    // 64-byte block for the padding byte and the 8-byte length, so a second block is needed, and
    // the million bytes run through many blocks.
    const struct {
        QByteArray message;
        const char* digest;
    } vectors[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { QByteArray(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };
    for (const auto& v : vectors)
        EXPECT_EQ(Sha256::hash(v.message).toHex(), v.digest);
}

TEST(Sha256, PartsGiveTheDigestOfTheWhole)
{
    const QByteArray message = QByteArray(100'003, 'x') + "tail";
    Sha256 hasher;
    // The parts grow as 1, 4, 13, 40 and so on, so the cuts fall at varied places within the
    // 64-byte blocks. The offset advances by the old part size before the next one is computed.
    // The last part would be 88,573 bytes and is trimmed to the 55,726 that remain.
    for (qsizetype at = 0, part = 1; at < message.size(); at += part, part = part * 3 + 1)
        hasher.update(QByteArrayView(message).sliced(at, std::min(part, message.size() - at)));
    EXPECT_EQ(hasher.finalize(), Sha256::hash(message));
    // It starts over after each digest.
    hasher.update("abc");
    EXPECT_EQ(hasher.finalize(), Sha256::hash("abc"));
}

TEST(AesGcm, PublishedVector)
{
    // AES-256 with a 96-bit nonce and authenticated data: test case 16 of the GCM submission.
    const SymmetricKey key(
        QByteArray::fromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308"));
    const QByteArray nonce = QByteArray::fromHex("cafebabefacedbaddecaf888");
    const QByteArray plaintext = QByteArray::fromHex(
        "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39");
    const QByteArray authenticatedData = QByteArray::fromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    // The expected result is put together in the order the code under test must use: a 12-byte
    // nonce, the ciphertext, which is as long as the plaintext, and a 16-byte tag.
    const QByteArray sealed = nonce
        + QByteArray::fromHex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662")
        + QByteArray::fromHex("76fc6ece0f4e1768cddf8853bb2d551b");

    // Passing the nonce makes the result repeatable. The other tests leave it out when they seal
    // data they mean to open.
    EXPECT_EQ(AesGcm::seal(plaintext, key, authenticatedData, nonce), sealed);
    EXPECT_EQ(AesGcm::open(sealed, key, authenticatedData), plaintext);
}

TEST(AesGcm, RandomNoncesAndRoundTrip)
{
    const SymmetricKey key = SymmetricKey::random();
    EXPECT_EQ(key.bitCount(), 256);
    const QByteArray first = AesGcm::seal("same text", key, "label");
    const QByteArray second = AesGcm::seal("same text", key, "label");
    // Key, text and label are the same in both calls, so a difference can come only from the
    // nonce. Using a nonce twice with one key would break the protection GCM gives.
    EXPECT_NE(first, second);
    // The text has 9 bytes and GCM adds no padding, so the total is 12 + 9 + 16 = 37.
    EXPECT_EQ(first.size(), AesGcm::nonceSize + 9 + AesGcm::tagSize);
    EXPECT_EQ(AesGcm::open(first, key, "label"), "same text");
    EXPECT_EQ(AesGcm::open(second, key, "label"), "same text");
    // Empty text still produces a nonce and a tag, and opening it must give an empty result and
    // not an error.
    EXPECT_EQ(AesGcm::open(AesGcm::seal({}, key), key), QByteArray());
}

TEST(AesGcm, WhatDoesNotOpen)
{
    using Kind = CryptoError::Kind;
    const SymmetricKey key = SymmetricKey::random();
    const QByteArray sealed = AesGcm::seal("clipboard text", key, "label");
    // Wrong keys, labels and bytes share one kind because the tag check cannot tell which of them
    // differs. Size errors have their own kinds: 27 bytes is one short of the 28 that a nonce and
    // a tag need.
    const struct {
        const char* name;
        std::function<void()> operation;
        Kind kind;
    } cases[] = {
        { "another key", [&] { AesGcm::open(sealed, SymmetricKey::random(), "label"); }, Kind::authenticationFailure },
        { "other authenticated data", [&] { AesGcm::open(sealed, key, "label2"); }, Kind::authenticationFailure },
        { "a changed nonce byte",
            [&] {
                // The change is made on a copy, so the sealed data stays intact for the cases that
                // follow.
                QByteArray changed = sealed;
                changed[0] = char(changed[0] ^ 1);
                AesGcm::open(changed, key, "label");
            },
            Kind::authenticationFailure },
        { "a changed ciphertext byte",
            [&] {
                QByteArray changed = sealed;
                // The ciphertext starts right after the nonce, so this index is its first byte.
                changed[AesGcm::nonceSize] = char(changed[AesGcm::nonceSize] ^ 0x80);
                AesGcm::open(changed, key, "label");
            },
            Kind::authenticationFailure },
        { "a changed tag byte",
            [&] {
                QByteArray changed = sealed;
                changed[changed.size() - 1] = char(changed[changed.size() - 1] ^ 1);
                AesGcm::open(changed, key, "label");
            },
            Kind::authenticationFailure },
        { "shorter than a nonce and a tag", [&] { AesGcm::open(sealed.left(27), key, "label"); },
            Kind::incorrectParameterSize },
        { "a 128-bit key", [&] { AesGcm::seal("x", SymmetricKey::random(128)); }, Kind::incorrectKeySize },
        { "an 8-byte nonce", [&] { AesGcm::seal("x", key, {}, QByteArray(8, '\0')); }, Kind::incorrectParameterSize },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.operation), c.kind);
    }
}

TEST(RandomBytes, AreFreshEachTime)
{
    const QByteArray a = randomBytes(32);
    EXPECT_EQ(a.size(), 32);
    // Two equal 32-byte results have a chance of 1 in 2^256, so a match means the bytes are not
    // fresh.
    EXPECT_NE(a, randomBytes(32));
    EXPECT_TRUE(randomBytes(0).isEmpty());
}

TEST(RandomBytes, FillRequestsLongerThanOneKernelCallGives)
{
    // The kernel gives at most 32 MiB a call: the bytes past that come from later calls, not from the allocation.
    const QByteArray bytes = randomBytes(40 << 20);
    // This has to stop the test on a mismatch, because taking the last 1 MiB below requires an
    // array at least that long.
    ASSERT_EQ(bytes.size(), 40 << 20);
    // The tail starts at 39 MiB, well past the first 32 MiB, so a single call could not have
    // filled it.
    const QByteArrayView tail = QByteArrayView(bytes).last(1 << 20);
    // A tail that was left unfilled may well be zeroed memory. A random one has about one zero in
    // 256 bytes, so it cannot realistically be all zeros.
    EXPECT_NE(tail.count('\0'), tail.size());
}

TEST(Ed25519, PublishedVectorsHoldAndNothingElseDoes)
{
    // Tests 1 and 2 of the Ed25519 specification: an empty message and a one-byte one.
    const QByteArray key1 = QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const QByteArray signature1
        = QByteArray::fromHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                              "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    const QByteArray key2 = QByteArray::fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const QByteArray signature2
        = QByteArray::fromHex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                              "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    const QByteArray message2 = QByteArray::fromHex("72");
    QByteArray flipped = signature2;
    // A signature is two 32-byte halves, and byte 40 lies in the second one, the scalar. The first
    // half stays as it was.
    flipped[40] = char(flipped[40] ^ 0x04);
    // Each false case changes one thing from the second valid vector. The 63-byte signature and
    // the 33-byte key must be answered with false, since an exception would end the test before
    // the remaining cases.
    const struct {
        const char* name;
        QByteArray message, signature, key;
        bool holds;
    } cases[] = {
        { "test 1", {}, signature1, key1, true },
        { "test 2", message2, signature2, key2, true },
        { "a flipped signature bit", message2, flipped, key2, false },
        { "another message", "s", signature2, key2, false },
        { "another key", message2, signature2, key1, false },
        { "a short signature", message2, signature2.chopped(1), key2, false },
        { "a long key", message2, signature2, key2 + '\0', false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ed25519::verify(c.message, c.signature, c.key), c.holds) << c.name;
}
