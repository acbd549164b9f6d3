// Reading the clipboard archive's files: the first byte picks what the rest is taken as.
//   0: the JSON of an index, read by both index readers, which must agree. A document that decodes must write back
//      to one that decodes to the same entries.
//   1: the JSON of one journal record, applied to a small list.
//   2: a journal file after a header that names the index, so the record walk is reached.
#include "ClipboardKit/ClipboardArchive.h"
#include "ClipboardKit/ClipboardChange.h"
#include "ClipboardKit/ClipboardIndexScan.h"
#include "ClipboardKit/ClipboardStore.h"
#include "ClipboardKit/SealedRecord.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

namespace {

const Crypto::SymmetricKey& testKey()
{
    static const Crypto::SymmetricKey key(QByteArray(32, '\x5a'));
    return key;
}

QByteArray sealedIndex(const QByteArray& json)
{
    // A fixed nonce keeps runs repeatable; the test key seals nothing else.
    return QByteArray(1, '\x01')
        + Crypto::AesGcm::seal(QByteArray(1, '\0') + json, testKey(), SealedRecord::indexLabel.toUtf8(),
            QByteArray(12, '\0'));
}

QList<ClipboardEntry> small()
{
    ClipboardEntry entry;
    entry.id = QUuid(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    entry.text = QStringLiteral("a");
    entry.contentHash = QStringLiteral("0");
    return { entry };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0: {
        // The text reader may leave a document to the document reader, never read it otherwise.
        const auto scanned = ClipboardIndexScan::entries(input, ClipboardStore::currentVersion);
        QList<ClipboardEntry> entries;
        try {
            entries = ClipboardStore::decodeIndexDocument(input);
        } catch (const ClipboardArchiveError&) {
            if (scanned)
                std::abort();
            return 0;
        }
        if (scanned && *scanned != entries)
            std::abort();
        QJsonArray encoded;
        for (const ClipboardEntry& entry : entries)
            encoded.append(entry.encode());
        const QJsonObject document { { QStringLiteral("entries"), encoded }, { QStringLiteral("version"), 2 } };
        const QByteArray again = QJsonDocument(document).toJson(QJsonDocument::Compact);
        if (ClipboardStore::decodeIndex(sealedIndex(again), testKey()) != entries)
            std::abort();
        break;
    }
    case 1: {
        const QJsonDocument document = QJsonDocument::fromJson(input);
        try {
            const QList<ClipboardChange> changes
                = ClipboardChange::decodeList(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()));
            ClipboardChange::apply(changes, small());
        } catch (const ClipboardDecodingError&) {
        }
        break;
    }
    case 2: {
        const QByteArray index = sealedIndex("{}");
        const QByteArray hash = Crypto::Sha256::hash(index);
        ClipboardStore::replayJournal(QByteArray(1, '\x01') + hash + input, small(), hash, testKey());
        break;
    }
    }
    return 0;
}
