#include "ClipboardKit/ClipboardStore.h"

#include "ClipboardKit/ClipboardArchive.h"
#include "ClipboardKit/ClipboardJson.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/FileReading.h"
#include "Platform/Files/OpenFile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QtEndian>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString indexName = QStringLiteral("index");
const QString journalName = QStringLiteral("journal");
const QString blobsName = QStringLiteral("Blobs");

/// The longest sealed record the journal's 32-bit length field can name.
constexpr qint64 longestRecord = 0xFFFFFFFFLL;

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

/// The file at `path`; none when nothing is there. Any other failure is thrown: only a missing file is no file.
std::optional<QByteArray> readIfPresent(const QString& path)
{
    try {
        return Files::readFile(path);
    } catch (const Files::FileError& error) {
        if (error.code() == ENOENT)
            return std::nullopt;
        throw;
    }
}

QByteArray journalHeader(QByteArrayView indexHash)
{
    QByteArray header(1, ClipboardStore::journalFormat);
    header.append(indexHash);
    return header;
}

qint64 fileSize(const QString& path)
{
    struct stat info {};
    if (::stat(native(path).constData(), &info) != 0)
        return 0;
    return qint64(info.st_size);
}

void removeAnything(const QString& path)
{
    const QByteArray nativePath = native(path);
    if (::unlink(nativePath.constData()) == 0)
        return;
    if (errno == EISDIR || errno == EPERM)
        QDir(path).removeRecursively();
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
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        names.append(QFile::decodeName(name));
    }
    ::closedir(dir);
    return names;
}

} // namespace

bool ClipboardStore::exists() const
{
    struct stat info {};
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
    const QByteArray sealed = ClipboardArchive::seal(json, true, key, ClipboardArchive::indexLabel);
    Files::atomicReplace(indexURL(), sealed);
    // The new index no longer matches the old journal's header, so a journal that survives this stays unread.
    ::unlink(native(journalURL()).constData());
    return { sealed.size(), Crypto::Sha256::hash(sealed) };
}

std::optional<ClipboardStore::Loaded> ClipboardStore::load(const Crypto::SymmetricKey& key) const
{
    const auto sealed = readIfPresent(indexURL());
    if (!sealed)
        return std::nullopt;
    Loaded loaded;
    loaded.entries = decodeIndex(*sealed, key);
    loaded.indexHash = Crypto::Sha256::hash(*sealed);
    const auto journal = readIfPresent(journalURL());
    if (!journal)
        return loaded;
    if (!journal->isEmpty() && quint8(journal->front()) > 1)
        throw ClipboardArchiveError::newerVersion(quint8(journal->front()));
    loaded.entries = replayJournal(*journal, std::move(loaded.entries), loaded.indexHash, key);
    loaded.journalRead = true;
    return loaded;
}

std::optional<QList<ClipboardEntry>> ClipboardStore::readIndex(const Crypto::SymmetricKey& key) const
{
    const auto sealed = readIfPresent(indexURL());
    if (!sealed)
        return std::nullopt;
    return decodeIndex(*sealed, key);
}

QList<ClipboardEntry> ClipboardStore::decodeIndex(QByteArrayView sealed, const Crypto::SymmetricKey& key)
{
    const QByteArray json = ClipboardArchive::openSealed(sealed, key, ClipboardArchive::indexLabel);
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        throw ClipboardArchiveError::undecodable(
            QStringLiteral("The given data was not valid JSON (%1 at offset %2)")
                .arg(parseError.errorString())
                .arg(parseError.offset));
    }
    const ClipboardJson::Path root;
    try {
        const QJsonObject object = ClipboardJson::object(
            document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()), root);
        const qint64 version = ClipboardJson::integer(ClipboardJson::required(object, "version", root),
            root.member("version"));
        if (version > currentVersion)
            throw ClipboardArchiveError::newerVersion(version);
        const ClipboardJson::Path entriesPath = root.member("entries");
        const QJsonArray array = ClipboardJson::array(ClipboardJson::required(object, "entries", root), entriesPath);
        QList<ClipboardEntry> entries;
        entries.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i)
            entries.append(ClipboardEntry::decode(array.at(i), entriesPath.element(i)));
        return entries;
    } catch (const ClipboardDecodingError& error) {
        throw ClipboardArchiveError::undecodable(error.description());
    }
}

QList<ClipboardEntry> ClipboardStore::replayJournal(QByteArrayView journal, QList<ClipboardEntry> entries,
    QByteArrayView indexHash, const Crypto::SymmetricKey& key)
{
    if (journal.size() < journalHeaderSize || journal.front() != journalFormat
        || journal.sliced(1, journalHeaderSize - 1) != indexHash)
        return entries;
    qsizetype position = journalHeaderSize;
    while (journal.size() - position >= 4) {
        const quint32 length = qFromBigEndian<quint32>(journal.data() + position);
        position += 4;
        if (quint64(journal.size() - position) < length)
            break;
        try {
            const QByteArray json
                = ClipboardArchive::openSealed(journal.sliced(position, length), key, ClipboardArchive::journalLabel);
            QJsonParseError parseError {};
            const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
            if (parseError.error != QJsonParseError::NoError || !document.isArray())
                break;
            const QList<ClipboardChange> changes = ClipboardChange::decodeList(document.array());
            entries = ClipboardChange::apply(changes, std::move(entries));
        } catch (const ClipboardArchiveError&) {
            break;
        } catch (const ClipboardDecodingError&) {
            break;
        }
        position += length;
    }
    return entries;
}

qint64 ClipboardStore::appendJournal(
    const QList<ClipboardChange>& changes, const Crypto::SymmetricKey& key, QByteArrayView indexHash) const
{
    const QByteArray json = QJsonDocument(ClipboardChange::encodeList(changes)).toJson(QJsonDocument::Compact);
    const QByteArray sealed = ClipboardArchive::seal(json, true, key, ClipboardArchive::journalLabel);
    // The length field must never name a wrong length: a record it cannot name is not written at all.
    if (sealed.size() > longestRecord)
        throw Files::FileError(QStringLiteral("append"), journalURL(), EFBIG);
    QByteArray record(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(sealed.size()), record.data());
    record.append(sealed);
    const QByteArray header = journalHeader(indexHash);

    std::optional<Files::OpenFile> journal;
    try {
        journal.emplace(journalURL(), O_RDWR);
    } catch (const Files::FileError& error) {
        if (error.code() != ENOENT)
            throw;
    }

    if (!journal) {
        QByteArray index;
        try {
            index = Files::readFile(indexURL());
        } catch (const Files::FileError&) {
            throw ClipboardArchiveError::unreadable();
        }
        if (Crypto::Sha256::hash(index) != indexHash)
            throw ClipboardArchiveError::unreadable();
        Files::atomicReplace(journalURL(), header + record);
        return header.size() + record.size();
    }

    QByteArray found(journalHeaderSize, Qt::Uninitialized);
    qsizetype got = 0;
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
    if (got < journalHeaderSize || found != header)
        throw ClipboardArchiveError::unreadable();

    const off_t end = ::lseek(journal->fd(), 0, SEEK_END);
    if (end < 0)
        throw Files::FileError(QStringLiteral("seek"), journalURL(), errno);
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

QByteArray ClipboardStore::sealBlob(QByteArrayView data, const QUuid& id, bool compress, const Crypto::SymmetricKey& key)
{
    return ClipboardArchive::seal(data, compress, key, ClipboardArchive::blobLabel(id));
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
        sealed = Files::readFile(blobURL(id));
    } catch (const Files::FileError&) {
        throw ClipboardArchiveError::unreadable();
    }
    return ClipboardArchive::openSealed(sealed, key, ClipboardArchive::blobLabel(id));
}

void ClipboardStore::removeBlobs(const QList<QUuid>& ids) const
{
    for (const QUuid& id : ids)
        ::unlink(native(blobURL(id)).constData());
}

int ClipboardStore::sweepStrayBlobs(const QSet<QUuid>& keep) const
{
    QSet<QString> keptNames;
    keptNames.reserve(keep.size());
    for (const QUuid& id : keep)
        keptNames.insert(ClipboardJson::uuidText(id));
    int count = 0;
    const QString blobs = blobsURL();
    for (const QString& name : namesIn(blobs)) {
        if (keptNames.contains(name))
            continue;
        removeAnything(blobs + QLatin1Char('/') + name);
        ++count;
    }
    return count;
}

void ClipboardStore::removeStagingLeftovers() const
{
    for (const QString& name : namesIn(folder)) {
        // Staging files of an atomic replace: "." + the file's name + "." + a UUID + ".tmp".
        if (name.endsWith(QLatin1String(".tmp"))
            && (name.startsWith(QLatin1String(".index.")) || name.startsWith(QLatin1String(".journal."))))
            ::unlink(native(folder + QLatin1Char('/') + name).constData());
    }
}

void ClipboardStore::removeAll() const
{
    QDir(folder).removeRecursively();
}
