/*
 * Turns one pasteboard snapshot into a new history entry, or into a result saying why there is
 * none. Filtering and hashing come first, so a files copy with no files, or a hash already known,
 * ends the call before any sealing. The remaining data is then sealed in memory and its total size
 * checked, and blobs are written after that, so a copy that is too large writes nothing. The
 * finished entry is handed back in the result; adding it to the history and its hash to the known
 * ones is left to the caller.
 */
#include "ClipboardKit/ClipboardArchive.h"
#include "ClipboardKit/ClipboardSettings.h"

using namespace ClipboardIngestRules;

namespace {

// Sealed bytes waiting for the size check. The id used for sealing is also the one passed to
// writeBlob and kept in the entry, so the three must stay the same.
struct PendingBlob {
    QUuid id;
    QByteArray sealed;
};

} // namespace

ClipboardIngest ClipboardArchive::ingestNow(const PasteboardSnapshot& snapshot,
    const std::optional<QString>& sourceBundleID, bool isFromVantorelle, const QSet<QString>& knownHashes,
    ClipboardDate time)
{
    QList<ClipboardKeptItem> items;
    for (const QList<PasteboardData>& representations : snapshot.items) {
        ClipboardKeptItem item = keptItem(representations);
        // In a files copy an item without a file is dropped, while other kinds keep theirs. If
        // nothing remains, the check after the loop skips the copy.
        if (snapshot.kind == ClipboardKind::files && !item.file)
            continue;
        items.append(std::move(item));
    }
    if (snapshot.kind == ClipboardKind::files && items.isEmpty())
        return ClipboardIngest::skipped(ClipboardIngestSkip::noFiles());

    // Computed from the kept items, so an item dropped above has no influence on whether the copy
    // counts as a duplicate.
    const QString hash = contentHash(snapshot.kind, items);
    if (knownHashes.contains(hash))
        return ClipboardIngest::duplicate(hash);

    // From here on an exception becomes a skipped result with its description. One thrown by the
    // filtering or hashing above still reaches the caller.
    try {
        // A history that could not be opened must not gain blobs that its next opening would sweep away.
        if (m_openFailure)
            std::rethrow_exception(m_openFailure);
        const Crypto::SymmetricKey key = currentKey();

        QList<PasteboardData> all;
        // One image representation in any kept item selects the image limit below, even when the
        // snapshot's kind is not image.
        bool hasImageType = false;
        for (const ClipboardKeptItem& item : std::as_const(items)) {
            for (const PasteboardData& representation : item.representations) {
                all.append(representation);
                hasImageType = hasImageType || PasteboardType::imageTypes().contains(representation.type);
            }
        }
        const std::optional<ClipboardThumbnail> thumbnail
            = snapshot.kind == ClipboardKind::image ? makeThumbnail(all) : std::nullopt;

        qint64 storedSize = 0;
        QList<PendingBlob> blobs;
        QList<ClipboardItem> stored;
        stored.reserve(items.size());
        for (const ClipboardKeptItem& item : std::as_const(items)) {
            ClipboardItem result;
            for (const PasteboardData& representation : item.representations) {
                ClipboardRepresentation kept { representation.type, std::nullopt, std::nullopt,
                    representation.data.size() };
                // Data of exactly inlineLimit bytes stays inline; one byte more goes to a blob.
                // The representation records the raw length either way, but storedSize counts the
                // sealed length for a blob.
                if (representation.data.size() <= inlineLimit) {
                    kept.inlineData = representation.data;
                    storedSize += representation.data.size();
                } else {
                    const QUuid id = QUuid::createUuid();
                    const bool compress = !PasteboardType::compressedImageTypes().contains(representation.type);
                    QByteArray sealed = ClipboardStore::sealBlob(representation.data, id, compress, key);
                    storedSize += sealed.size();
                    kept.blob = id;
                    blobs.append({ id, std::move(sealed) });
                }
                result.representations.append(std::move(kept));
            }
            if (item.file) {
                // A file adds the size of its bookmark, not that of the file it refers to.
                storedSize += item.file->bookmark.size();
                result.file = item.file;
            }
            stored.append(std::move(result));
        }

        std::optional<QUuid> thumbnailID;
        // A thumbnail can come without a PNG. The entry then still gets the pixel dimensions
        // below, but no thumbnail blob.
        if (thumbnail && thumbnail->png) {
            thumbnailID = QUuid::createUuid();
            QByteArray sealed = ClipboardStore::sealBlob(*thumbnail->png, *thumbnailID, false, key);
            storedSize += sealed.size();
            blobs.append({ *thumbnailID, std::move(sealed) });
        }

        const qint64 limit = hasImageType ? ClipboardSettings::maximumImageBytes : ClipboardSettings::maximumTextBytes;
        // A total equal to the limit is still accepted.
        if (storedSize > limit)
            return ClipboardIngest::skipped(ClipboardIngestSkip::tooLarge(storedSize));

        QList<QUuid> written;
        try {
            for (const PendingBlob& blob : std::as_const(blobs)) {
                m_store.writeBlob(blob.sealed, blob.id);
                written.append(blob.id);
            }
        } catch (...) {
            // An id joins the list after its write returns, so this undoes the completed writes.
            // The rethrow then ends in the outer handler as a failed result.
            m_store.removeBlobs(written);
            throw;
        }

        ClipboardEntry entry;
        entry.id = QUuid::createUuid();
        entry.kind = snapshot.kind;
        entry.items = std::move(stored);
        entry.firstCopied = time;
        entry.lastCopied = time;
        entry.text = entryText(snapshot.kind, items);
        if (thumbnail) {
            entry.pixelWidth = thumbnail->pixelWidth;
            entry.pixelHeight = thumbnail->pixelHeight;
        }
        entry.thumbnail = thumbnailID;
        entry.contentHash = hash;
        entry.storedSize = storedSize;
        entry.sourceBundleID = sourceBundleID;
        entry.isFromVantorelle = isFromVantorelle;
        return ClipboardIngest::added(std::move(entry));
    } catch (...) {
        return ClipboardIngest::skipped(ClipboardIngestSkip::failed(describe(std::current_exception())));
    }
}
