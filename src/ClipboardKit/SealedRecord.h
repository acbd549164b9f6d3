#pragma once

#include "Platform/Crypto/Crypto.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUuid>

/// The envelope of every file and journal record of the clipboard history: the format byte 0x01, then AES-256-GCM's
/// combined form (12-byte nonce, ciphertext, 16-byte tag) under the archive key, with the label of the file it
/// belongs to as authenticated data. Inside, a body flag says whether the body is the data itself (0x00) or its
/// LZFSE form (0x01).
///
/// Plain functions of their arguments, callable from any thread: they keep no state and touch no file. The store
/// seals and opens its files with them; they know nothing of the store or the archive above it.
struct SealedRecord {
    /// Labels bind a record to its file, so a record moved into another file does not open there. They are only
    /// mixed into the authentication, never written.
    static inline const QString indexLabel = QStringLiteral("vantorelle.clipboard.index");
    static inline const QString journalLabel = QStringLiteral("vantorelle.clipboard.journal");
    static inline const QString blobLabelPrefix = QStringLiteral("vantorelle.clipboard.blob.");
    /// The prefix and the blob's identifier as upper-case 8-4-4-4-12 text, the text that names the blob's file.
    static QString blobLabel(const QUuid& id);

    /// Seals `data`; with `compress`, its LZFSE form is sealed instead when that is shorter. Throws
    /// Crypto::CryptoError when the cipher fails (a key of the wrong size, no random source).
    static QByteArray seal(QByteArrayView data, bool compress, const Crypto::SymmetricKey& key, const QString& label);

    /// Opens a record sealed with `key` and `label`. Throws ClipboardArchiveError::unreadable() whatever is wrong:
    /// too short, another format byte, another key or label, a changed byte, an unknown body flag, a body that does
    /// not decompress.
    static QByteArray openSealed(QByteArrayView sealed, const Crypto::SymmetricKey& key, const QString& label);

    /// A compressed body that would open to more than this is refused as unreadable: far more than any record the
    /// archive writes, and a bound on the memory a damaged body can ask for.
    static constexpr qsizetype largestOpenedSize = qsizetype(4) << 30;
};
