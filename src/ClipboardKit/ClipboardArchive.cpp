/*
 * Reads, saves and empties the stored clipboard history. The public coroutines hand their work to
 * one serial executor, so the key, the list last written and the byte counts need no lock. Opening
 * reads index and journal, folds the journal into a new index and deletes blobs that no entry
 * names. Saving compares the new list with the one last written and appends the difference, or
 * writes the whole index. A failed open is remembered and blocks saving until a later open or a
 * removal clears it.
 */
#include "ClipboardKit/ClipboardArchive.h"

#include "ClipboardKit/RtfText.h"
#include "Platform/Files/FileMoves.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/FileReference.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QtConcurrent>

#include <algorithm>
#include <future>

ClipboardArchive::ClipboardArchive(ClipboardStore store, std::shared_ptr<const ClipboardKeyProviding> keyProvider)
    : m_store(std::move(store))
    , m_keyProvider(std::move(keyProvider))
    , m_executor(QStringLiteral("ClipboardArchive"))
{
}

ClipboardArchive::~ClipboardArchive()
{
    // Lets the queued jobs finish while the members they use still exist, among them a save whose
    // saveWaiting limit has passed.
    m_executor.drain();
}

// Takes the job by value and moves it on, so the job keeps its own captures while the awaiting
// coroutine is suspended.
template <typename F> auto ClipboardArchive::onExecutor(F job) -> QCoro::Task<std::invoke_result_t<F&>>
{
    // The executor carries the job's exception back to the awaiting coroutine as it was thrown.
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>)
        co_await m_executor.run(std::move(job));
    else
        co_return co_await m_executor.run(std::move(job));
}

QCoro::Task<Crypto::SymmetricKey> ClipboardArchive::key()
{
    auto task = onExecutor([this] { return currentKey(); });
    co_return co_await task;
}

QCoro::Task<ClipboardArchive::Opened> ClipboardArchive::open()
{
    auto task = onExecutor([this] { return openNow(); });
    co_return co_await task;
}

QCoro::Task<ClipboardIngest> ClipboardArchive::ingest(PasteboardSnapshot snapshot,
    std::optional<QString> sourceBundleID, bool isFromVantorelle, QSet<QString> knownHashes, ClipboardDate time)
{
    // The arguments move into the job, so nothing in it refers to the caller's variables while it
    // waits its turn.
    auto task = onExecutor([this, snapshot = std::move(snapshot), sourceBundleID = std::move(sourceBundleID),
                               isFromVantorelle, knownHashes = std::move(knownHashes), time] {
        return ingestNow(snapshot, sourceBundleID, isFromVantorelle, knownHashes, time);
    });
    co_return co_await task;
}

QCoro::Task<QList<ClipboardRestoredItem>> ClipboardArchive::restore(ClipboardEntry entry)
{
    auto task = onExecutor([this, entry = std::move(entry)] { return restoreNow(entry); });
    co_return co_await task;
}

QCoro::Task<std::optional<QByteArray>> ClipboardArchive::imageData(ClipboardEntry entry)
{
    auto task = onExecutor([this, entry = std::move(entry)] { return imageDataNow(entry); });
    co_return co_await task;
}

QCoro::Task<std::optional<QString>> ClipboardArchive::richTextString(ClipboardEntry entry)
{
    auto task = onExecutor([this, entry = std::move(entry)] { return richTextStringNow(entry); });
    co_return co_await task;
}

QCoro::Task<qint64> ClipboardArchive::save(QList<ClipboardEntry> entries)
{
    auto task = onExecutor([this, entries = std::move(entries)] { return saveNow(entries); });
    co_return co_await task;
}

QCoro::Task<std::optional<QByteArray>> ClipboardArchive::thumbnailData(QUuid blob)
{
    // The return type is spelled out because the two returns differ in type. The key is fetched
    // inside the try, so a provider's error also ends as no thumbnail.
    auto task = onExecutor([this, blob]() -> std::optional<QByteArray> {
        try {
            return m_store.readBlob(blob, currentKey());
        } catch (...) {
            return std::nullopt;
        }
    });
    co_return co_await task;
}

QCoro::Task<> ClipboardArchive::removeBlobs(QList<QUuid> blobs)
{
    auto task = onExecutor([this, blobs = std::move(blobs)] { m_store.removeBlobs(blobs); });
    co_await task;
}

QCoro::Task<> ClipboardArchive::removeAll()
{
    auto task = onExecutor([this] { removeAllNow(); });
    co_await task;
}

qint64 ClipboardArchive::journalByteLimit(qint64 indexBytes)
{
    // The two forms meet without a jump: an index of 2,000,000 bytes gives 1,000,000 again, and
    // one of 3,000,000 gives 1,500,000.
    return indexBytes < 2'000'000 ? 1'000'000 : indexBytes / 2;
}

// `error` must not be null, because rethrowing an empty pointer is undefined. The specific types
// are caught before std::exception, whose handler would otherwise take any that derive from it and
// answer what() instead of description().
QString ClipboardArchive::describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ClipboardArchiveError& e) {
        return e.description();
    } catch (const ClipboardKeyError& e) {
        return e.description();
    } catch (const Files::FileError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

ClipboardKey ClipboardArchive::providedKey(bool historyStored) const
{
    return historyStored ? m_keyProvider->keyForStoredHistory() : m_keyProvider->key();
}

Crypto::SymmetricKey ClipboardArchive::currentKey()
{
    if (m_key)
        return *m_key;
    // Taken before the provider is asked, since the answer decides which of its two calls is made
    // and whether a created key leaves old files behind.
    const bool existed = m_store.exists();
    const ClipboardKey provided = providedKey(existed);
    // Files sealed with an earlier key can never be opened with a new one: they go aside, and the history starts
    // anew.
    if (provided.created && existed)
        setStoreAside();
    // Held only once the steps above are through: if one of them throws, m_key stays empty and the
    // next call starts over.
    m_key = provided.key;
    return *m_key;
}

QString ClipboardArchive::setStoreAside()
{
    const QString aside = Files::setAsideDamaged(m_store.folder, QDateTime::currentDateTimeUtc());
    // appendNow declines without these two, so the next save writes a whole index instead of
    // continuing a journal that has moved away.
    m_saved.reset();
    m_indexHash.reset();
    return aside;
}

void ClipboardArchive::discard()
{
    m_store.removeAll();
    m_saved.reset();
    m_indexHash.reset();
}

// Works in a fixed order: key, index and journal, folding, then the sweep. It asks the provider
// again even when a key is already held.
ClipboardArchive::Opened ClipboardArchive::openNow()
{
    try {
        const bool existed = m_store.exists();
        const ClipboardKey provided = providedKey(existed);
        m_key = provided.key;
        // Cleared here so that each return below leaves it empty; a later throw sets it again in
        // the handler at the end.
        m_openFailure = nullptr;
        if (provided.created && existed)
            return Opened { {}, true, 0, { setStoreAside() }, nullptr };

        // Listing a folder of many blobs takes a while: it runs while the index is read.
        QFuture<QList<QByteArray>> blobNames = QtConcurrent::run([store = m_store] { return store.listBlobNames(); });
        std::optional<ClipboardStore::Loaded> loaded;
        try {
            loaded = m_store.load(*m_key);
        } catch (const ClipboardArchiveError& error) {
            // Only an index that does not open is set aside. The other kinds go on to the caller,
            // and the files stay where they are.
            if (error.kind() != ClipboardArchiveError::Case::unreadable)
                throw;
            // The listing has to end before the folder it reads is renamed.
            blobNames.waitForFinished();
            return Opened { {}, true, 0, { setStoreAside() }, nullptr };
        }

        // A journal with no index to continue, or one that stopped at a whole record it could not read, is kept
        // aside: the compaction below would otherwise delete the records it still holds.
        QStringList setAside;
        // indexSize() counts index and journal together, so a size above zero with nothing loaded
        // means a journal on its own.
        if ((!loaded && m_store.indexSize() > 0)
            || (loaded && loaded->journalEnd == ClipboardStore::JournalEnd::damaged)) {
            setAside.append(Files::setAsideDamaged(m_store.journalURL(), QDateTime::currentDateTimeUtc()));
        }
        std::exception_ptr writeFailure;
        // Folding the journal in lets the saves that follow start on an empty one, and the next
        // open has fewer records to replay.
        if (loaded && loaded->journalRead) {
            try {
                const ClipboardStore::WrittenIndex written = m_store.writeIndex(loaded->entries, *m_key);
                m_indexBytes = written.byteCount;
                m_indexHash = written.indexHash;
                m_journalBytes = 0;
                m_journalRecords = 0;
                m_saved = loaded->entries;
            } catch (const Files::FileError&) {
                // A full or read-only disk: the index and journal still hold the history as it was read. A journal
                // read whole goes on taking records (the next save tries the index first); one cut short is only
                // ever replaced by a whole index.
                writeFailure = std::current_exception();
                // The old index is still the one on disk, so records appended from here must go on
                // naming its hash.
                m_indexHash = loaded->indexHash;
                m_indexBytes = QFileInfo(m_store.indexURL()).size();
                // What the index does not account for is the journal: 2,500,000 bytes in all with
                // an index of 2,000,000 leave 500,000.
                m_journalBytes = std::max<qint64>(0, m_store.indexSize() - m_indexBytes);
                // Makes journalHasRoom false in saveNow, which is what sends the next save to the
                // index first.
                m_journalRecords = maximumJournalRecords;
                if (loaded->journalEnd == ClipboardStore::JournalEnd::whole)
                    m_saved = loaded->entries;
                else
                    m_saved.reset();
            }
        }

        QList<ClipboardEntry> entries;
        if (!loaded) {
            // With no hash and no list there is nothing to append to, so the first save creates
            // the index.
            m_indexHash.reset();
            m_indexBytes = m_store.indexSize();
            m_saved.reset();
        } else {
            entries = std::move(loaded->entries);
            // No journal was read, so the index alone gives the list. It is not rewritten, and its
            // hash lets the next save start a journal.
            if (!loaded->journalRead) {
                m_indexHash = loaded->indexHash;
                m_indexBytes = m_store.indexSize();
                m_saved = entries;
            }
        }

        int strays = 0;
        // Only a history read whole tells which blobs are strays: records kept aside may name any of them.
        if (setAside.isEmpty() && !m_store.holdsDamagedJournal()) {
            QSet<QUuid> kept;
            kept.reserve(entries.size() * 2);
            for (const ClipboardEntry& entry : std::as_const(entries)) {
                for (const ClipboardItem& item : entry.items) {
                    for (const ClipboardRepresentation& representation : item.representations) {
                        if (representation.blob)
                            kept.insert(*representation.blob);
                    }
                }
                // A thumbnail is a blob outside the items; if it were missing from the set, the
                // sweep would take it for a stray.
                if (entry.thumbnail)
                    kept.insert(*entry.thumbnail);
            }
            // result() waits for the listing. No ingest can add a blob meanwhile, since it queues
            // behind this job.
            strays = m_store.sweepStrayBlobs(kept, blobNames.result());
        } else {
            blobNames.waitForFinished();
        }
        m_store.removeStagingLeftovers();
        return Opened { std::move(entries), false, strays, setAside, writeFailure };
    } catch (...) {
        // saveNow throws this again instead of writing over a history that could not be read.
        m_openFailure = std::current_exception();
        throw;
    }
}

std::optional<qint64> ClipboardArchive::appendNow(const QList<ClipboardEntry>& entries, const Crypto::SymmetricKey& key)
{
    // Both are needed: the list to compare with, and the hash that ties the record to its index.
    if (!m_saved || !m_indexHash)
        return std::nullopt;
    const auto changes = ClipboardChange::diff(*m_saved, entries);
    if (!changes)
        return std::nullopt;
    // An unchanged list writes no record and still answers the current size.
    if (!changes->isEmpty()) {
        // The call answers the size of the whole journal, not of the new record, hence an
        // assignment and not a sum.
        m_journalBytes = m_store.appendJournal(*changes, key, *m_indexHash);
        ++m_journalRecords;
        // Moves on only after the append has returned, so the next difference starts from what was
        // really written.
        m_saved = entries;
    }
    return m_indexBytes + m_journalBytes;
}

qint64 ClipboardArchive::saveNow(const QList<ClipboardEntry>& entries)
{
    if (m_openFailure)
        std::rethrow_exception(m_openFailure);
    const Crypto::SymmetricKey key = currentKey();

    // Either limit closes the journal. The check comes before the append: with an index of 400,000
    // bytes, a journal of 499 records and 999,999 bytes still takes one more record, which may
    // carry it past the limit.
    const bool journalHasRoom
        = m_journalRecords < maximumJournalRecords && m_journalBytes < journalByteLimit(m_indexBytes);
    if (journalHasRoom) {
        // After an append that threw, the journal's end is uncertain. Forgetting the list stops
        // further appends until an index has been written.
        try {
            if (const auto bytes = appendNow(entries, key))
                return *bytes;
        } catch (const std::exception&) {
            // The index written below holds everything; the append's own error no longer matters.
            m_saved.reset();
        }
    }

    ClipboardStore::WrittenIndex written;
    try {
        written = m_store.writeIndex(entries, key);
    } catch (const Files::FileError&) {
        const std::exception_ptr indexFailure = std::current_exception();
        // A disk with too little room for the whole index again may still take one record more: the journal then
        // grows past its usual length until the index can be written, well short of what a reading accepts.
        if (!journalHasRoom && m_journalBytes < ClipboardStore::largestJournalFile / 2) {
            // Reached only when the append above was skipped for lack of room, so no append is
            // tried twice in one save.
            try {
                if (const auto bytes = appendNow(entries, key))
                    return *bytes;
            } catch (const std::exception&) {
                m_saved.reset();
            }
        }
        // The caller learns why the index could not be written, not why the stopgap append failed.
        std::rethrow_exception(indexFailure);
    }
    // Updated only after writeIndex has returned. The new index holds the whole list, so both
    // journal counts start again at zero.
    m_indexBytes = written.byteCount;
    m_indexHash = written.indexHash;
    m_journalBytes = 0;
    m_journalRecords = 0;
    m_saved = entries;
    return m_indexBytes + m_journalBytes;
}

std::optional<qint64> ClipboardArchive::saveWaiting(QList<ClipboardEntry> entries, std::chrono::milliseconds limit)
{
    // Shared with the job, because this function may return at the limit while the job has yet to
    // set its result.
    auto outcome = std::make_shared<std::promise<qint64>>();
    std::future<qint64> done = outcome->get_future();
    m_executor.post([this, entries = std::move(entries), outcome]() {
        try {
            outcome->set_value(saveNow(entries));
        } catch (...) {
            outcome->set_exception(std::current_exception());
        }
    });
    // On the executor's own thread this would wait for a job queued behind itself and always run
    // into the limit.
    if (done.wait_for(limit) != std::future_status::ready)
        return std::nullopt;
    // Rethrows here whatever the job caught. An error that comes after the limit reaches nobody.
    return done.get();
}

QByteArray ClipboardArchive::representationBytes(
    const ClipboardRepresentation& representation, const Crypto::SymmetricKey& key)
{
    if (representation.inlineData)
        return *representation.inlineData;
    // A representation with neither inline bytes nor a blob counts as unreadable, not as empty.
    if (!representation.blob)
        throw ClipboardArchiveError::unreadable();
    return m_store.readBlob(*representation.blob, key);
}

QList<ClipboardRestoredItem> ClipboardArchive::restoreNow(const ClipboardEntry& entry)
{
    const Crypto::SymmetricKey key = currentKey();
    QList<ClipboardRestoredItem> restored;
    for (const ClipboardItem& item : entry.items) {
        ClipboardRestoredItem result;
        // One blob that cannot be read fails the whole restore; no partial item is returned.
        for (const ClipboardRepresentation& representation : item.representations)
            result.representations.append({ representation.type, representationBytes(representation, key) });
        if (item.file) {
            // A file renamed in its folder or moved to the trash is found again; one moved elsewhere is not.
            if (const auto reference = Files::FileReference::decode(item.file->bookmark)) {
                // When no path is found, the item still comes back with its representations, only
                // without a file URL.
                if (const auto path = reference->resolve().path)
                    result.fileURL = Files::fileUrl(*path);
            }
        }
        restored.append(std::move(result));
    }
    return restored;
}

std::optional<QByteArray> ClipboardArchive::imageDataNow(const ClipboardEntry& entry)
{
    const Crypto::SymmetricKey key = currentKey();
    // The type is the outer loop, so a png in the last item wins over a jpeg in the first.
    for (const QString& type : { PasteboardType::png, PasteboardType::heic, PasteboardType::jpeg, PasteboardType::gif,
             PasteboardType::tiff }) {
        for (const ClipboardItem& item : entry.items) {
            for (const ClipboardRepresentation& representation : item.representations) {
                if (representation.type == type)
                    return representationBytes(representation, key);
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> ClipboardArchive::richTextStringNow(const ClipboardEntry& entry)
{
    const Crypto::SymmetricKey key = currentKey();
    // Answers a pointer into `entry`, which outlives its use here, so no bytes are copied during
    // the search.
    auto first = [&](const QString& type) -> const ClipboardRepresentation* {
        for (const ClipboardItem& item : entry.items) {
            for (const ClipboardRepresentation& representation : item.representations) {
                if (representation.type == type)
                    return &representation;
            }
        }
        return nullptr;
    };
    for (const QString& type : { PasteboardType::plainText, PasteboardType::url }) {
        if (const ClipboardRepresentation* representation = first(type)) {
            // Bytes that give no text do not end the search: plain text that is not valid UTF-8
            // falls through to the web address and then to the RTF.
            if (auto text = ClipboardIngestRules::utf8Text(representationBytes(*representation, key)))
                return text;
        }
    }
    if (const ClipboardRepresentation* rtf = first(PasteboardType::rtf))
        return RtfText::plainText(representationBytes(*rtf, key));
    return std::nullopt;
}

void ClipboardArchive::removeAllNow()
{
    discard();
    // Comes after the deletion: if that throws, saves stay blocked by the earlier failure.
    m_openFailure = nullptr;
}
