/*
 * Keeps a clipboard history on disk as one sealed index plus a journal of sealed change records,
 * with blob contents in files of their own. Loading opens the index, hashes its sealed bytes and
 * replays the journal over its entries; the journal counts only when its header carries that same
 * hash, which ties the two files together. Writing a new index therefore retires the old journal,
 * and appending needs the hash that a load or an index write gave back, so the caller carries it
 * from one call to the next. Blobs are sealed, written, read and swept by id, apart from both
 * files.
 */
#include "ClipboardKit/ClipboardStore.h"

#include "ClipboardKit/ClipboardArchiveError.h"
#include "ClipboardKit/ClipboardIndexScan.h"
#include "ClipboardKit/ClipboardJson.h"
#include "ClipboardKit/SealedRecord.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/OpenFile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QtConcurrent>
#include <QtEndian>

#include <cerrno>
#include <limits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString indexName = QStringLiteral("index");
const QString journalName = QStringLiteral("journal");
const QString blobsName = QStringLiteral("Blobs");

// The order has to match the names in indexFields below: indexEntries is 0 for "entries" and
// indexVersion is 1 for "version".
enum IndexMember { indexEntries, indexVersion };
const ClipboardJson::Fields<2> indexFields({ "entries", "version" });

/// The longest sealed record the journal's 32-bit length field can name.
constexpr qint64 longestRecord = 0xFFFFFFFFLL;

QByteArray native(const QString& path)
{
    return Files::encodeName(path);
}

/// A whole archive file, refused (EFBIG) before reading when longer than `largest`. Anything but a regular file in
/// its place fails at once, never waits (a FIFO).
QByteArray readArchiveFile(const QString& path, qint64 largest)
{
    return Files::readRegularFile(path, largest);
}

/// The file at `path`; none when nothing is there. Any other failure is thrown: only a missing file is no file.
std::optional<QByteArray> readIfPresent(const QString& path, qint64 largest)
{
    return Files::readRegularFileIfPresent(path, largest);
}

// The format byte, then the index hash: 1 + 32 = 33 bytes with a SHA-256 hash, which is
// journalHeaderSize. A hash of another length would match no journal.
QByteArray journalHeader(QByteArrayView indexHash)
{
    QByteArray header(1, ClipboardStore::journalFormat);
    header.append(indexHash);
    return header;
}

qint64 fileSize(const QString& path)
{
    struct stat info { };
    if (::stat(native(path).constData(), &info) != 0)
        return 0;
    return qint64(info.st_size);
}

// Tries a plain unlink first, which removes a file or a symbolic link without following it. EISDIR
// is Linux's answer for a directory and EPERM the one POSIX names, so on these two the recursive
// removal runs.
void removeAnything(const QString& path)
{
    const QByteArray nativePath = native(path);
    if (::unlink(nativePath.constData()) == 0)
        return;
    if (errno == EISDIR || errno == EPERM)
        QDir(path).removeRecursively();
}

/// Whether `name` is exactly the upper-case UUID text of a kept id. A history can have tens of thousands of
/// blobs: names are judged from their bytes, without making a text of each.
bool isKeptBlobName(const QByteArray& name, const QSet<QUuid>& keep)
{
    if (name.size() != 36)
        return false;
    // The sixteen bytes of the id, read straight from the hexadecimal digits.
    uchar bytes[16];
    int nibble = 0;
    for (qsizetype i = 0; i < 36; ++i) {
        const char c = name[i];
        // The hyphens of the 8-4-4-4-12 layout sit at these four places. Skipping them does not
        // advance `nibble`, so the other 32 characters fill exactly the 16 bytes.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
            continue;
        }
        // Lower-case digits are refused, so a file named with a kept id in lower case does not
        // count as that blob.
        int value;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        else
            return false;
        // Two digits make one byte, the high half first: for "3F", the 3 stores 0x30 and the F
        // adds 15, giving 0x3F. The first digit assigns, so the array needs no clearing
        // beforehand.
        if (nibble % 2 == 0)
            bytes[nibble / 2] = uchar(value << 4);
        else
            bytes[nibble / 2] |= uchar(value);
        ++nibble;
    }
    return keep.contains(QUuid::fromRfc4122(QByteArrayView(bytes, 16)));
}

/// The names in `folder`, one level, hidden ones included; empty when it cannot be listed.
QStringList namesIn(const QString& folder)
{
    QStringList names;
    DIR* dir = ::opendir(native(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // Skips exactly "." and "..". Other names with a leading dot pass, which
        // removeStagingLeftovers relies on.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        names.append(Files::decodeName(name));
    }
    ::closedir(dir);
    return names;
}

/// The entries of the index's array. A long history is read in slices on several threads: each entry is read on
/// its own, and the slices only read the parsed document. The first failing entry of the list is the one reported.
QList<ClipboardEntry> decodeEntries(const QCborArray& array, const ClipboardJson::Path& path)
{
    // Up to 1024 entries are decoded on the calling thread. Beyond that, 2500 entries give the
    // starts 0, 1024 and 2048, and the last slice ends at 2500.
    constexpr qsizetype slice = 1024;
    const qsizetype count = array.size();
    // Sized up front, so that a slice assigns its own elements in place and the list never grows
    // while threads write to it.
    QList<ClipboardEntry> entries(count);
    if (count <= slice) {
        for (qsizetype i = 0; i < count; ++i)
            entries[i] = ClipboardEntry::decode(array.at(i), path.element(i));
        return entries;
    }
    QList<qsizetype> starts;
    for (qsizetype start = 0; start < count; start += slice)
        starts.append(start);
    // One slot per slice, so no two threads write the same one and no lock is needed. The slice
    // that starts at 2048 uses slot 2048 / 1024 = 2.
    QList<std::optional<ClipboardDecodingError>> failures(starts.size());
    // Taken once, before the threads start: data() may detach the shared list, which must not
    // happen from several threads at a time.
    ClipboardEntry* out = entries.data();
    // Returns only when the slices are done, so the locals captured by reference outlive their
    // use. A slice stops at its first failure and keeps the error for the calling thread to throw.
    QtConcurrent::blockingMap(starts, [&](qsizetype start) {
        try {
            for (qsizetype i = start; i < std::min(count, start + slice); ++i)
                out[i] = ClipboardEntry::decode(array.at(i), path.element(i));
        } catch (const ClipboardDecodingError& error) {
            failures[start / slice] = error;
        }
    });
    // The slots are in list order, so the earliest failing slice wins, whichever thread failed
    // first.
    for (const auto& failure : std::as_const(failures)) {
        if (failure)
            throw *failure;
    }
    return entries;
}

} // namespace

// lstat does not follow links: a symbolic link at the path counts even when its target is gone.
bool ClipboardStore::exists() const
{
    struct stat info { };
    return ::lstat(native(folder).constData(), &info) == 0;
}

void ClipboardStore::createFolders() const
{
    Files::makeDirectories(folder, 0700);
    Files::makeDirectories(blobsURL(), 0700);
}

QString ClipboardStore::indexURL() const
{
    return folder + QLatin1Char('/') + indexName;
}

QString ClipboardStore::journalURL() const
{
    return folder + QLatin1Char('/') + journalName;
}

QString ClipboardStore::blobsURL() const
{
    return folder + QLatin1Char('/') + blobsName;
}

// The text made here must be the spelling isKeptBlobName accepts; if the two differed, the sweep
// would delete kept blobs.
QString ClipboardStore::blobURL(const QUuid& id) const
{
    return blobsURL() + QLatin1Char('/') + ClipboardJson::uuidText(id);
}

ClipboardStore::WrittenIndex ClipboardStore::writeIndex(
    const QList<ClipboardEntry>& entries, const Crypto::SymmetricKey& key) const
{
    createFolders();
    QJsonArray encoded;
    for (const ClipboardEntry& entry : entries)
        encoded.append(entry.encode());
    QJsonObject document;
    document.insert(QLatin1StringView("entries"), encoded);
    document.insert(QLatin1StringView("version"), currentVersion);
    // QJsonObject keeps its members sorted, so the keys are written sorted at every level.
    const QByteArray json = QJsonDocument(document).toJson(QJsonDocument::Compact);
    const QByteArray sealed = SealedRecord::seal(json, true, key, SealedRecord::indexLabel);
    // The index is replaced before the journal is deleted. The other way round, a crash in between
    // would leave the old index without the changes its journal held.
    Files::atomicReplace(indexURL(), sealed);
    // The new index no longer matches the old journal's header, so a journal that survives this stays unread.
    ::unlink(native(journalURL()).constData());
    // The hash covers the sealed bytes, not the JSON, so it can be compared with the file as read,
    // without the key.
    return { sealed.size(), Crypto::Sha256::hash(sealed) };
}

// The index comes first because its hash decides whether the journal belongs to it. A journal that
// is torn or damaged does not fail the load: the entries go as far as the replay got, and
// `journalEnd` tells the caller.
std::optional<ClipboardStore::Loaded> ClipboardStore::load(const Crypto::SymmetricKey& key) const
{
    const auto sealed = readIfPresent(indexURL(), largestIndexFile);
    if (!sealed)
        return std::nullopt;
    Loaded loaded;
    loaded.entries = decodeIndex(*sealed, key);
    loaded.indexHash = Crypto::Sha256::hash(*sealed);
    const auto journal = readIfPresent(journalURL(), largestJournalFile);
    if (!journal)
        return loaded;
    // A format byte above 1 is refused before the replay, which would report such a journal as
    // damaged. An empty file has no first byte and goes on to the replay; a byte of 0 goes on too
    // and ends there as damaged.
    if (!journal->isEmpty() && quint8(journal->front()) > 1)
        throw ClipboardArchiveError::newerVersion(quint8(journal->front()));
    Replayed replayed = replay(*journal, std::move(loaded.entries), loaded.indexHash, key);
    loaded.entries = std::move(replayed.entries);
    loaded.journalEnd = replayed.end;
    loaded.journalRead = true;
    return loaded;
}

std::optional<QList<ClipboardEntry>> ClipboardStore::readIndex(const Crypto::SymmetricKey& key) const
{
    const auto sealed = readIfPresent(indexURL(), largestIndexFile);
    if (!sealed)
        return std::nullopt;
    return decodeIndex(*sealed, key);
}

// Tries the direct scan of the JSON first. When it gives nothing, the same bytes are read through
// a JSON document instead. The test is on the optional, so an empty list from the scan counts as
// an answer.
QList<ClipboardEntry> ClipboardStore::decodeIndex(QByteArrayView sealed, const Crypto::SymmetricKey& key)
{
    const QByteArray json = SealedRecord::openSealed(sealed, key, SealedRecord::indexLabel);
    if (auto entries = ClipboardIndexScan::entries(json, currentVersion))
        return std::move(*entries);
    return decodeIndexDocument(json);
}

QList<ClipboardEntry> ClipboardStore::decodeIndexDocument(const QByteArray& json)
{
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        throw ClipboardArchiveError::undecodable(QStringLiteral("The given data was not valid JSON (%1 at offset %2)")
                                                     .arg(parseError.errorString())
                                                     .arg(parseError.offset));
    }
    const ClipboardJson::Path root;
    try {
        // A top-level array is passed on as an array, so that the field reader judges what is
        // really there: object() would turn it into an empty object.
        const QCborValue top = document.isObject() ? QCborValue(QCborMap::fromJsonObject(document.object()))
                                                   : QCborValue(QCborArray::fromJsonArray(document.array()));
        // The version is looked at before anything else: a newer index may hold anything.
        const auto members = indexFields.read(top, root);
        const qint64 version = ClipboardJson::integer(members.required(indexVersion), members.at(indexVersion));
        // With currentVersion 2, an index of version 3 stops here, while 1 and 2 are read the same
        // way.
        if (version > currentVersion)
            throw ClipboardArchiveError::newerVersion(version);
        const ClipboardJson::Path entriesPath = members.at(indexEntries);
        const QCborArray array = ClipboardJson::array(members.required(indexEntries), entriesPath);
        return decodeEntries(array, entriesPath);
    } catch (const ClipboardDecodingError& error) {
        // The decoding error becomes an archive error here, keeping its description, so that
        // callers meet one kind of error for bad JSON and for bad members.
        throw ClipboardArchiveError::undecodable(error.description());
    }
}

QList<ClipboardEntry> ClipboardStore::replayJournal(
    QByteArrayView journal, QList<ClipboardEntry> entries, QByteArrayView indexHash, const Crypto::SymmetricKey& key)
{
    return replay(journal, std::move(entries), indexHash, key).entries;
}

// Walks the records that follow the header. Each is a 4-byte big-endian length and that many
// sealed bytes: a length of 100 at byte 33 puts the sealed bytes at 37 to 136 and the next record
// at 137. A record builds on the entries the earlier ones left, so the walk stops at the first one
// it can't apply instead of skipping it.
ClipboardStore::Replayed ClipboardStore::replay(
    QByteArrayView journal, QList<ClipboardEntry> entries, QByteArrayView indexHash, const Crypto::SymmetricKey& key)
{
    Replayed replayed { std::move(entries), JournalEnd::whole };
    if (journal.isEmpty())
        return replayed;
    // A journal is created whole with its first record, so a short or foreign header is damage, not a torn write.
    if (journal.size() < journalHeaderSize || journal.front() != journalFormat
        || journal.sliced(1, journalHeaderSize - 1) != indexHash) {
        replayed.end = JournalEnd::damaged;
        return replayed;
    }
    qsizetype position = journalHeaderSize;
    while (position < journal.size()) {
        // One to three bytes are left: the write stopped inside the length field.
        if (journal.size() - position < 4) {
            replayed.end = JournalEnd::torn;
            break;
        }
        const quint32 length = qFromBigEndian<quint32>(journal.data() + position);
        position += 4;
        // The length is compared with what is left rather than added to `position`, so a huge
        // value can't overflow. A length of 100 with 60 bytes left is torn.
        if (quint64(journal.size() - position) < length) {
            replayed.end = JournalEnd::torn;
            break;
        }
        try {
            const QByteArray json
                = SealedRecord::openSealed(journal.sliced(position, length), key, SealedRecord::journalLabel);
            QJsonParseError parseError {};
            const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
            // The record's bytes are all there and its seal opened, so wrong content is damage,
            // not a write cut short.
            if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
                replayed.end = JournalEnd::damaged;
                break;
            }
            const QList<ClipboardChange> changes = ClipboardChange::decodeList(document.array());
            replayed.entries = ClipboardChange::apply(changes, std::move(replayed.entries));
        } catch (const ClipboardArchiveError&) {
            replayed.end = JournalEnd::damaged;
            break;
        } catch (const ClipboardDecodingError&) {
            replayed.end = JournalEnd::damaged;
            break;
        }
        position += length;
    }
    return replayed;
}

// Two ways lead to the disk. Without a journal, the index is checked against the hash and a new
// file is written with header and record together; with one, its header is checked and the record
// goes to the end. Either way a record only ever follows the index it continues.
qint64 ClipboardStore::appendJournal(
    const QList<ClipboardChange>& changes, const Crypto::SymmetricKey& key, QByteArrayView indexHash) const
{
    const QByteArray json = QJsonDocument(ClipboardChange::encodeList(changes)).toJson(QJsonDocument::Compact);
    const QByteArray sealed = SealedRecord::seal(json, true, key, SealedRecord::journalLabel);
    // The length field must never name a wrong length: a record it cannot name is not written at all.
    if (sealed.size() > longestRecord)
        throw Files::FileError(QStringLiteral("append"), journalURL(), EFBIG);
    // The length counts the sealed bytes alone, not its own four: 300 sealed bytes are led by 00
    // 00 01 2C.
    QByteArray record(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(sealed.size()), record.data());
    record.append(sealed);
    const QByteArray header = journalHeader(indexHash);

    std::optional<Files::OpenFile> journal;
    try {
        // Opened without O_CREAT, so that a missing journal fails with ENOENT and is created below
        // with its header, never as an empty file.
        journal.emplace(journalURL(), O_RDWR);
    } catch (const Files::FileError& error) {
        if (error.code() != ENOENT)
            throw;
    }

    if (!journal) {
        // A journal started under a hash the index file does not have would never be replayed, so
        // the index on disk is read and hashed before one is created.
        QByteArray index;
        try {
            index = readArchiveFile(indexURL(), largestIndexFile);
        } catch (const Files::FileError&) {
            throw ClipboardArchiveError::unreadable();
        }
        if (Crypto::Sha256::hash(index) != indexHash)
            throw ClipboardArchiveError::unreadable();
        Files::atomicReplace(journalURL(), header + record);
        // A first record of 200 sealed bytes makes a file of 33 + 4 + 200 = 237 bytes.
        return header.size() + record.size();
    }

    QByteArray found(journalHeaderSize, Qt::Uninitialized);
    qsizetype got = 0;
    // pread may return fewer bytes than asked for or be interrupted by a signal, so it is repeated
    // until the header is complete or the file ends.
    while (got < journalHeaderSize) {
        const ssize_t n = ::pread(journal->fd(), found.data() + got, size_t(journalHeaderSize - got), got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Files::FileError(QStringLiteral("read"), journalURL(), errno);
        if (n == 0)
            break;
        got += n;
    }
    // The replay would reject the whole file for such a header, so nothing is appended to it.
    if (got < journalHeaderSize || found != header)
        throw ClipboardArchiveError::unreadable();

    // The old end serves twice: as the length to cut back to when the write fails, and as the base
    // of the new size. The seek also places the file position for the write.
    const off_t end = ::lseek(journal->fd(), 0, SEEK_END);
    if (end < 0)
        throw Files::FileError(QStringLiteral("seek"), journalURL(), errno);
    // Synchronizing is inside the try as well: the caller is told that the record was not stored,
    // so it must not stay in the file.
    try {
        Files::writeAll(journal->fd(), record.constData(), size_t(record.size()), journalURL());
        journal->synchronize();
    } catch (const Files::FileError&) {
        // A partial record at the end would hide every record appended after it from the replay.
        if (::ftruncate(journal->fd(), end) == 0)
            ::fsync(journal->fd());
        throw;
    }
    journal->close();
    return qint64(end) + record.size();
}

qint64 ClipboardStore::indexSize() const
{
    return fileSize(indexURL()) + fileSize(journalURL());
}

// The label is made from the id, and readBlob opens with the label of the id it is asked for.
// Sealed bytes therefore have to be written under the id they were sealed with.
QByteArray ClipboardStore::sealBlob(
    QByteArrayView data, const QUuid& id, bool compress, const Crypto::SymmetricKey& key)
{
    return SealedRecord::seal(data, compress, key, SealedRecord::blobLabel(id));
}

qint64 ClipboardStore::writeBlob(const QByteArray& sealed, const QUuid& id) const
{
    createFolders();
    Files::atomicReplace(blobURL(id), sealed);
    return sealed.size();
}

QByteArray ClipboardStore::readBlob(const QUuid& id, const Crypto::SymmetricKey& key) const
{
    QByteArray sealed;
    try {
        sealed = readArchiveFile(blobURL(id), largestBlobFile);
    } catch (const Files::FileError&) {
        throw ClipboardArchiveError::unreadable();
    }
    return SealedRecord::openSealed(sealed, key, SealedRecord::blobLabel(id));
}

void ClipboardStore::removeBlobs(const QList<QUuid>& ids) const
{
    for (const QUuid& id : ids)
        ::unlink(native(blobURL(id)).constData());
}

int ClipboardStore::sweepStrayBlobs(const QSet<QUuid>& keep) const
{
    return sweepStrayBlobs(keep, listBlobNames());
}

// Only listed names are touched: a blob written after the listing stays, even when `keep` lacks
// its id. An empty `keep` removes every listed name.
int ClipboardStore::sweepStrayBlobs(const QSet<QUuid>& keep, const QList<QByteArray>& listed) const
{
    int count = 0;
    const QString blobs = blobsURL();
    for (const QByteArray& name : listed) {
        if (isKeptBlobName(name, keep))
            continue;
        removeAnything(blobs + QLatin1Char('/') + Files::decodeName(name));
        ++count;
    }
    return count;
}

QList<QByteArray> ClipboardStore::listBlobNames() const
{
    QList<QByteArray> names;
    DIR* dir = ::opendir(native(blobsURL()).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        // Copies the bytes, which is needed because the next readdir may overwrite the entry.
        names.append(QByteArray(name));
    }
    ::closedir(dir);
    return names;
}

void ClipboardStore::removeStagingLeftovers() const
{
    // The names are collected before the first unlink, so the folder does not change while it is
    // being listed. Staging files of blobs lie in "Blobs" and fall to the sweep, as their names
    // are not 36 characters long.
    for (const QString& name : namesIn(folder)) {
        // Staging files of an atomic replace: "." + the file's name + "." + a UUID + ".tmp".
        if (name.endsWith(QLatin1String(".tmp"))
            && (name.startsWith(QLatin1String(".index.")) || name.startsWith(QLatin1String(".journal."))))
            ::unlink(native(folder + QLatin1Char('/') + name).constData());
    }
}

bool ClipboardStore::holdsDamagedJournal() const
{
    const QString prefix = journalName + QStringLiteral(".damaged-");
    for (const QString& name : namesIn(folder)) {
        if (name.startsWith(prefix))
            return true;
    }
    return false;
}

void ClipboardStore::removeAll() const
{
    QDir(folder).removeRecursively();
}
