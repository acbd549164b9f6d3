/*
 * Wraps each record in two layers: a format byte left in the clear, then AES-GCM around a flag
 * byte and the body. openSealed undoes seal in reverse order and turns cipher and decompression
 * errors into one unreadable error.
 */
#include "ClipboardKit/SealedRecord.h"

#include "ClipboardKit/ClipboardArchiveError.h"

#include "Platform/Compression/Lzfse.h"

namespace {

constexpr char formatByte = 0x01;
constexpr char rawBody = 0x00;
constexpr char compressedBody = 0x01;

} // namespace

QString SealedRecord::blobLabel(const QUuid& id)
{
    return blobLabelPrefix + id.toString(QUuid::WithoutBraces).toUpper();
}

QByteArray SealedRecord::seal(QByteArrayView data, bool compress, const Crypto::SymmetricKey& key,
    const QString& label)
{
    QByteArray plaintext;
    if (compress) {
        const QByteArray compressed = Compression::lzfseEncode(data);
        // Only a strictly shorter form is used, so empty data goes in raw, as the flag byte alone.
        if (compressed.size() < data.size()) {
            plaintext.reserve(1 + compressed.size());
            plaintext.append(compressedBody).append(compressed);
        }
    }
    // Still empty means compression was off or did not pay; the compressed branch leaves at least
    // its flag byte.
    if (plaintext.isEmpty()) {
        plaintext.reserve(1 + data.size());
        plaintext.append(rawBody).append(data);
    }
    return QByteArray(1, formatByte) + Crypto::AesGcm::seal(plaintext, key, label.toUtf8());
}

QByteArray SealedRecord::openSealed(QByteArrayView sealed, const Crypto::SymmetricKey& key, const QString& label)
{
    if (sealed.isEmpty() || sealed.front() != formatByte)
        throw ClipboardArchiveError::unreadable();
    QByteArray plaintext;
    try {
        plaintext = Crypto::AesGcm::open(sealed.sliced(1), key, label.toUtf8());
    } catch (const Crypto::CryptoError&) {
        throw ClipboardArchiveError::unreadable();
    }
    // seal writes a flag even for empty data, so a plaintext without one is no record.
    if (plaintext.isEmpty())
        throw ClipboardArchiveError::unreadable();
    const char flag = plaintext.front();
    if (flag == rawBody)
        return plaintext.remove(0, 1);
    if (flag != compressedBody)
        throw ClipboardArchiveError::unreadable();
    try {
        return Compression::lzfseDecode(QByteArrayView(plaintext).sliced(1), largestOpenedSize);
    } catch (const Compression::LzfseError&) {
        throw ClipboardArchiveError::unreadable();
    }
}
