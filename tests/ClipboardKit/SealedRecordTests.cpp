/*
 * Checks the sealed record format: a format byte, then AES-GCM output whose plaintext is a body
 * flag followed by the data, plain or compressed. Records are made with seal and read back with
 * openSealed; where the flag itself matters, the tests decrypt directly. Key and label must both
 * match those used for sealing. A record that fails any of this has to end in the one unreadable
 * error, whose type is tested last.
 */
#include "ClipboardKit/SealedRecord.h"

#include "ClipboardKit/ClipboardArchiveError.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

using Crypto::SymmetricKey;

namespace {

QByteArray jsonLike(int entries)
{
    // The entries differ only in their number, so the text compresses well.
    QByteArray text = "[";
    for (int i = 0; i < entries; ++i)
        text += "{\"id\":\"" + QByteArray::number(i) + "\",\"kind\":\"text\",\"size\":12,\"isSaved\":false},";
    return text + "]";
}

bool opens(QByteArrayView sealed, const SymmetricKey& key, const QString& label)
{
    try {
        SealedRecord::openSealed(sealed, key, label);
        return true;
    } catch (const ClipboardArchiveError& error) {
        // A refusal with another archive error fails the test here, though the function still
        // returns false. Exceptions of other types are not caught.
        EXPECT_EQ(error, ClipboardArchiveError::unreadable());
        return false;
    }
}

/// A record whose plaintext is exactly `plaintext`, sealed as the archive seals, for body flags it never writes.
QByteArray sealPlaintext(const QByteArray& plaintext, const SymmetricKey& key, const QString& label)
{
    return QByteArray(1, '\x01') + Crypto::AesGcm::seal(plaintext, key, label.toUtf8());
}

} // namespace

TEST(SealedRecord, Labels)
{
    // The label goes into the sealing, so a changed string would leave records sealed under the
    // old one unopenable.
    EXPECT_EQ(SealedRecord::indexLabel, "vantorelle.clipboard.index");
    EXPECT_EQ(SealedRecord::journalLabel, "vantorelle.clipboard.journal");
    EXPECT_EQ(SealedRecord::blobLabel(QUuid(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"))),
        "vantorelle.clipboard.blob.0F8FAD5B-D9CB-469F-A165-70867728950E");
}

TEST(SealedRecord, Layout)
{
    const SymmetricKey key = SymmetricKey::random();
    const QByteArray json = jsonLike(200);

    const QByteArray empty = SealedRecord::seal({}, true, key, SealedRecord::indexLabel);
    // 1 format byte + 12 bytes of nonce + 16 of tag + 1 body flag = 30, the least a record can
    // have.
    EXPECT_EQ(empty.size(), 30);
    EXPECT_EQ(empty[0], '\x01');
    EXPECT_EQ(SealedRecord::openSealed(empty, key, SealedRecord::indexLabel), QByteArray());

    // Data LZFSE cannot shorten is stored as it is: 30 bytes more than the data, body flag 0.
    const QByteArray few = QByteArrayLiteral("\x93\x11\xfe\x07\x42");
    const QByteArray unshortened = SealedRecord::seal(few, true, key, SealedRecord::journalLabel);
    EXPECT_EQ(unshortened.size(), few.size() + 30);
    // The format byte lies outside the encryption and has to be cut off before decrypting.
    const QByteArray inner = Crypto::AesGcm::open(unshortened.sliced(1), key, "vantorelle.clipboard.journal");
    EXPECT_EQ(inner, QByteArray(1, '\0') + few);

    // Compressible data is stored compressed when asked, as it is when not.
    const QByteArray compressed = SealedRecord::seal(json, true, key, SealedRecord::indexLabel);
    EXPECT_LT(compressed.size(), json.size() / 4);
    EXPECT_EQ(Crypto::AesGcm::open(compressed.sliced(1), key, "vantorelle.clipboard.index").at(0), '\x01');
    EXPECT_EQ(SealedRecord::openSealed(compressed, key, SealedRecord::indexLabel), json);
    const QByteArray stored = SealedRecord::seal(json, false, key, SealedRecord::indexLabel);
    EXPECT_EQ(stored.size(), json.size() + 30);
    EXPECT_EQ(SealedRecord::openSealed(stored, key, SealedRecord::indexLabel), json);

    // A fresh nonce for every record.
    const QByteArray again = SealedRecord::seal(json, true, key, SealedRecord::indexLabel);
    // Data, key and label are the same, so sealed bytes cannot be compared to find out whether
    // contents are equal.
    EXPECT_NE(again, compressed);
    EXPECT_EQ(SealedRecord::openSealed(again, key, SealedRecord::indexLabel), json);
}

TEST(SealedRecord, WhatDoesNotOpen)
{
    const SymmetricKey key = SymmetricKey::random();
    const QUuid blob = QUuid::createUuid();
    const QString label = SealedRecord::blobLabel(blob);
    const QByteArray data = jsonLike(20);
    const QByteArray sealed = SealedRecord::seal(data, true, key, label);
    auto withByte = [&](qsizetype at, char value) {
        QByteArray changed = sealed;
        changed[at] = value;
        return changed;
    };

    // The rows built with sealPlaintext carry a valid tag for this key and label, so decryption
    // succeeds and the refusal must come from the checks on the flag or the compressed body. The
    // 29-byte row is one byte short of the smallest record.
    const struct {
        const char* name;
        QByteArray record;
        SymmetricKey key;
        QString label;
    } cases[] = {
        { "another blob's label", sealed, key, SealedRecord::blobLabel(QUuid::createUuid()) },
        { "the index label", sealed, key, SealedRecord::indexLabel },
        { "another key", sealed, SymmetricKey::random(), label },
        { "empty", QByteArray(), key, label },
        { "29 bytes", sealed.left(29), key, label },
        { "format byte 0x00", withByte(0, '\x00'), key, label },
        { "format byte 0x02", withByte(0, '\x02'), key, label },
        { "an empty plaintext", sealPlaintext(QByteArray(), key, label), key, label },
        { "body flag 0x02", sealPlaintext(QByteArray("\x02", 1) + data, key, label), key, label },
        { "a body that is not LZFSE", sealPlaintext(QByteArray("\x01", 1) + data, key, label), key, label },
        { "a compressed body cut short",
            sealPlaintext(QByteArray("\x01", 1) + QByteArray::fromHex("6276782d0500000068656c"), key, label), key,
            label },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(opens(c.record, c.key, c.label));
    }
    // Any single changed byte.
    for (qsizetype at = 0; at < sealed.size(); ++at) {
        SCOPED_TRACE(at);
        // Flipping one bit guarantees a different value: the format byte 0x01 becomes 0x41. The
        // loop goes on through nonce, ciphertext and tag.
        EXPECT_FALSE(opens(withByte(at, char(sealed[at] ^ 0x40)), key, label));
    }
    // The untouched record still opens, so the refusals above come from the changes and not from a
    // bad seal.
    EXPECT_EQ(SealedRecord::openSealed(sealed, key, label), data);
}

TEST(ClipboardArchiveError, EqualityAndDescription)
{
    EXPECT_EQ(ClipboardArchiveError::newerVersion(2), ClipboardArchiveError::newerVersion(2));
    EXPECT_FALSE(ClipboardArchiveError::newerVersion(2) == ClipboardArchiveError::newerVersion(3));
    EXPECT_FALSE(ClipboardArchiveError::undecodable("a") == ClipboardArchiveError::undecodable("b"));
    // The case is compared as well as the value, so version 0 does not pass for an error that has
    // no version.
    EXPECT_FALSE(ClipboardArchiveError::unreadable() == ClipboardArchiveError::newerVersion(0));
    EXPECT_EQ(ClipboardArchiveError::newerVersion(2).description(), "newerVersion(2)");
    EXPECT_EQ(ClipboardArchiveError::undecodable("missing \"id\"").description(), "undecodable(\"missing \\\"id\\\"\")");
    EXPECT_EQ(ClipboardArchiveError::unreadable().description(), "unreadable");
}
