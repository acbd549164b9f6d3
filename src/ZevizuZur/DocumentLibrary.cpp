/*
 * Keeps annotation documents as packages in one folder and ties each to its image by a link
 * holding the package's UUID and the SHA-256 of the image's bytes. The coroutine methods run their
 * blocking "Now" counterparts on a worker, on a copy of the library. Saving writes the package,
 * then links the image. Reading follows the link from image to package, while the clean-up goes
 * from the package's record to the image and asks whether it still links back. On a volume without
 * extended attributes, a hidden note beside the package holds the link.
 */
#include "ZevizuZur/DocumentLibrary.h"

#include "CoreKit/Log.h"
#include "Platform/Async/Run.h"
#include "Platform/Crypto/Crypto.h"
#include "Platform/Files/ExtendedAttributes.h"
#include "Platform/Files/FileCopy.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/FolderOperations.h"
#include "Platform/Files/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace {

// A record of one file is some hundred bytes; anything far larger is not one of ours.
constexpr qint64 maximumBookmarkSize = 64 * 1024;

/// A UUID written as 8-4-4-4-12 hexadecimal digits in either case, without braces.
std::optional<QUuid> parseUUID(const QString& text)
{
    if (text.size() != 36 || text.startsWith(QLatin1Char('{')))
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // A failed parse also yields the null UUID, so null is accepted only when the text spells it
    // out.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

QString upperCase(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Follows symbolic links, so a dangling one counts as absent, as does a path that cannot be
// examined.
bool exists(const QString& path)
{
    struct stat info {};
    return ::stat(Files::encodeName(path).constData(), &info) == 0;
}

QString standardized(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Turns the exception into a result, so that loops over many packages go on after one that cannot
// be removed.
bool removed(const QString& path)
{
    try {
        Files::removeItem(path);
        return true;
    } catch (const Files::FileError&) {
        return false;
    }
}

/// A package goes with the notes kept beside it.
bool packageRemoved(const QUrl& package)
{
    // The notes go only after the package has gone: a package that could not be removed still
    // needs its link note to be found from its image.
    if (!removed(Files::localPath(package)))
        return false;
    ::unlink(Files::encodeName(DocumentLibrary::linkNote(package)).constData());
    ::unlink(Files::encodeName(DocumentLibrary::missingNote(package)).constData());
    return true;
}

// POSIX allows these two codes to differ, though on Linux they are the same number.
bool keepsNoAttributes(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP;
}

/// Said once per volume and run: every image there is linked through the library's own record.
void noteVolumeWithoutAttributes(const QString& image, const Files::MountTable& mounts)
{
    static std::mutex guard;
    static std::set<QString> told;
    const QString volume = mounts.volumeOf(standardized(image));
    {
        // The lock covers only the set; the message is logged after it is released. Images whose
        // volume is unknown share the empty name, so only the first of them is reported.
        const std::lock_guard lock(guard);
        if (!told.insert(volume).second)
            return;
    }
    Log::app().notice(QStringLiteral("Documents: %1 keeps no extended attributes; its images are linked to their "
                                     "documents through the library's own record of path, inode and birth time")
                          .arg(volume.isEmpty() ? image : volume));
}

std::optional<QString> digestOfFile(const QString& path)
{
    // Streamed rather than mapped: a file truncated by another program while it is hashed must not end the app.
    Crypto::Sha256 digest;
    try {
        Files::readInPieces(path, [&digest](QByteArrayView piece) { digest.update(piece); });
    } catch (const Files::FileError&) {
        return std::nullopt;
    }
    return QString::fromLatin1(digest.finalize().toHex());
}

DocumentLibrary::LinkState linkStateOfRead(const Files::AttributeRead& read)
{
    using LinkState = DocumentLibrary::LinkState;
    // Only an attribute known to be absent gives none. A failed read or a value that does not
    // decode gives unknown, which isOrphan takes as a reason to keep the package.
    switch (read.status) {
    case Files::AttributeRead::Status::absent:
        return LinkState::none();
    case Files::AttributeRead::Status::failed:
        return LinkState::unknown();
    case Files::AttributeRead::Status::present:
        break;
    }
    if (auto link = DocumentLibrary::Link::decode(read.value))
        return LinkState::linked(std::move(*link));
    return LinkState::unknown();
}

/// The image, found through its link, may have moved where the package's record can't follow (another folder):
/// when the record finds no file, it is made anew for this one, so the clean-up finds it there. A record that still
/// finds its image stays: a copy that kept the link is not the package's image. Failures leave the record as it was.
void relink(const QUrl& package, const QString& image, const Files::MountTable& mounts)
{
    const QString record = Files::localPath(package) + QLatin1Char('/') + DocumentPackage::bookmarkName;
    std::optional<Files::FileReference> reference;
    try {
        reference = Files::FileReference::decode(Files::readRegularFile(record, maximumBookmarkSize));
    } catch (const Files::FileError&) {
    }
    // A record that cannot be read or decoded is treated like one whose file is gone, so it is
    // written anew. Any other resolving error leaves it alone, because the recorded image may
    // still exist.
    const auto resolution = reference ? reference->resolve() : Files::FileReference::Resolution { std::nullopt, ENOENT };
    if (!resolution.path && resolution.error == ENOENT) {
        try {
            Files::atomicReplace(record, Files::FileReference::make(image, mounts).encoded());
        } catch (const Files::FileError&) {
            return;
        }
    }
    ::unlink(Files::encodeName(DocumentLibrary::missingNote(package)).constData());
}

} // namespace

QByteArray DocumentLibrary::Link::encoded() const
{
    QJsonObject object;
    // Written in upper case like the package's name in packageURL; decode accepts either case.
    object.insert(QStringLiteral("id"), upperCase(id));
    object.insert(QStringLiteral("sha256"), sha256);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<DocumentLibrary::Link> DocumentLibrary::Link::decode(const QByteArray& bytes)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue digest = object.value(QStringLiteral("sha256"));
    // A missing key gives an undefined value, which is no string, so it fails here too. The
    // digest's text is not checked: a malformed one simply never equals a computed digest.
    if (!id.isString() || !digest.isString())
        return std::nullopt;
    const auto uuid = parseUUID(id.toString());
    if (!uuid)
        return std::nullopt;
    return Link { *uuid, digest.toString() };
}

DocumentLibrary::System DocumentLibrary::System::live()
{
    return { []() { return QDateTime::currentDateTimeUtc(); }, &Files::creationDate, &Files::MountTable::current };
}

DocumentLibrary::DocumentLibrary(QString folder, System system)
    : folder(std::move(folder))
    , m_system(std::move(system))
{
}

// The asynchronous operations copy the library and their arguments into the job before the first suspension.

QCoro::Task<QUrl> DocumentLibrary::save(
    AnnotationDocument document, DocumentPackage::Original original, QUrl imageFile, QByteArray writtenBytes)
{
    auto task = Async::onWorker([self = DocumentLibrary(folder, m_system), document = std::move(document),
                                    original = std::move(original), imageFile = std::move(imageFile),
                                    writtenBytes = std::move(writtenBytes)]() {
        return self.saveNow(document, original, imageFile, writtenBytes);
    });
    co_return co_await task;
}

QCoro::Task<std::optional<DocumentLibrary::Entry>> DocumentLibrary::entry(const QUrl& imageFile) const
{
    auto task = Async::onWorker([self = DocumentLibrary(folder, m_system), imageFile]() { return self.entryNow(imageFile); });
    co_return co_await task;
}

QCoro::Task<> DocumentLibrary::remove(const QUrl& package) const
{
    auto task = Async::onWorker([self = DocumentLibrary(folder, m_system), package]() { self.removeNow(package); });
    co_await task;
}

QCoro::Task<DocumentLibrary::Cleanup> DocumentLibrary::cleanUp(double threshold) const
{
    auto task = Async::onWorker([self = DocumentLibrary(folder, m_system), threshold]() { return self.cleanUpNow(threshold); });
    co_return co_await task;
}

QCoro::Task<qint64> DocumentLibrary::removeAll() const
{
    auto task = Async::onWorker([self = DocumentLibrary(folder, m_system)]() { return self.removeAllNow(); });
    co_return co_await task;
}

// The digest comes from the bytes the caller passes, not from reading the file again. If the file
// holds anything else by then, entryNow sees the mismatch and returns no document.
QUrl DocumentLibrary::saveNow(const AnnotationDocument& document, const DocumentPackage::Original& original,
    const QUrl& imageFile, const QByteArray& writtenBytes) const
{
    const QString image = Files::localPath(imageFile);
    Files::FileReference record = Files::FileReference::make(image, m_system.mounts());
    record.sha256 = sha256Hex(writtenBytes);
    return writeLinkedPackage(document, original, std::move(record), image);
}

DocumentLibrary::SavedImage DocumentLibrary::saveWithImageNow(const AnnotationDocument& document,
    const DocumentPackage::Original& original, Files::StagedFile& image, const QByteArray& bytes,
    const Placement& place) const
{
    // The record names the place the image is meant for; the inode and birth time are the staged file's, which the
    // rename keeps.
    Files::FileReference record = Files::FileReference::make(image.stagedPath(), m_system.mounts());
    // With a record path of "/pics/x.part" and a target of "/pics/shot.png", the record names
    // "/pics/shot.png".
    record.path = QFileInfo(record.path).absolutePath() + QLatin1Char('/') + QFileInfo(image.target()).fileName();
    record.sha256 = sha256Hex(bytes);
    // The link is put on the staged file before it is placed, so the image already carries its
    // link when it appears under its final name. If placing fails with a file error, the package
    // is taken back and the error goes on as PlacementFailed, which callers can tell from a
    // failure to write the package.
    const QUrl package = writeLinkedPackage(document, original, std::move(record), image.stagedPath());
    try {
        return { Files::fileUrl(place(image)), package };
    } catch (const Files::FileError& error) {
        packageRemoved(package);
        throw PlacementFailed(error);
    }
}

// Every save gets a fresh UUID and so a new package; an earlier one is never overwritten but loses
// its link when the image's attribute is replaced. The file to link is passed separately because
// it can still be the staged one, while the record already names the final path.
QUrl DocumentLibrary::writeLinkedPackage(const AnnotationDocument& document, const DocumentPackage::Original& original,
    Files::FileReference record, const QString& linked) const
{
    Files::makeDirectories(folder);
    const QUuid id = QUuid::createUuid();
    const QUrl location = packageURL(id);
    const Link link { id, record.sha256 };
    DocumentPackage::write(location, original, document, record.encoded());
    try {
        // A package that no image links to could not be opened from its image, so it is removed
        // again before the error goes on.
        linkImage(location, link, linked);
    } catch (...) {
        packageRemoved(location);
        throw;
    }
    return location;
}

void DocumentLibrary::linkImage(const QUrl& package, const Link& link, const QString& image) const
{
    try {
        try {
            m_system.writeAttribute(image, linkAttributeName, link.encoded());
        } catch (const Files::FileError& error) {
            // Only a volume that does not support attributes leads to the note. Other errors, such
            // as a lack of permission, reach the outer handler and become linkFailed, as does a
            // failure to write the note itself.
            if (!keepsNoAttributes(error.code()))
                throw;
            Files::atomicReplace(linkNote(package), link.encoded());
            noteVolumeWithoutAttributes(image, m_system.mounts());
        }
    } catch (const Files::FileError& error) {
        throw DocumentLibraryError::linkFailed(error.code());
    }
}

std::optional<DocumentLibrary::Entry> DocumentLibrary::entryNow(const QUrl& imageFile) const
{
    const LinkState state = linkOf(Files::localPath(imageFile));
    if (state.kind() != LinkState::Kind::linked)
        return std::nullopt;
    const Link& found = *state.link();
    const QUrl location = packageURL(found.id);
    if (!exists(Files::localPath(location)))
        return std::nullopt;
    // An image edited since the save no longer has the linked digest, so its old annotations are
    // not offered. An unreadable file gives no digest, which never equals the stored one.
    if (digestOfFile(Files::localPath(imageFile)) != found.sha256)
        return std::nullopt;
    // The package is read before its record is touched, so an exception from reading leaves the
    // record as it was.
    Entry entry { location, DocumentPackage::read(location) };
    relink(location, Files::localPath(imageFile), m_system.mounts());
    return entry;
}

void DocumentLibrary::removeNow(const QUrl& package) const
{
    const QFileInfo info(Files::localPath(package));
    // The next checks limit removal to package names directly inside the library folder. Both
    // folder paths are cleaned as text first, so "/lib/../lib" equals "/lib", but symbolic links
    // are not resolved.
    if (info.suffix() != DocumentPackage::fileExtension)
        return;
    if (standardized(info.absolutePath()) != standardized(folder))
        return;
    // A package replaced by a new save may still be the document of a copy of its image (a copy keeps the link):
    // it goes only when nothing links to it now, and is otherwise left for the clean-up.
    const auto id = packageID(info.fileName());
    if (!id || !isOrphan(package, *id))
        return;
    packageRemoved(Files::fileUrl(info.absoluteFilePath()));
}

DocumentLibrary::Cleanup DocumentLibrary::cleanUpNow(double threshold) const
{
    const QDateTime now = m_system.now();
    // Age in seconds. A path without a known creation date counts as created now, so its age is 0
    // and any positive threshold keeps it.
    const auto age = [&](const QString& path) { return double(createdAt(path, now).msecsTo(now)) / 1000; };

    for (const Listed& entry : listFolder()) {
        // A young staging item may belong to a write that is still going on, so only one past the
        // threshold goes.
        if (entry.name.endsWith(QLatin1String(".staging")) && age(entry.path) >= threshold)
            removed(entry.path);
        // A note of a missed image or a link note whose package is gone.
        for (const QLatin1String kind : { QLatin1String(".missing"), QLatin1String(".link") }) {
            // Takes the package's name out of the note's: ".A.x.missing" loses its dot and then
            // the 8 characters of ".missing", which leaves "A.x". The note goes only if the folder
            // has nothing of that name.
            if (entry.name.startsWith(QLatin1Char('.')) && entry.name.endsWith(kind)
                && !exists(folder + QLatin1Char('/') + entry.name.mid(1).chopped(kind.size())))
                removed(entry.path);
        }
    }

    Cleanup result;
    for (const QUrl& package : packages()) {
        const QString path = Files::localPath(package);
        const auto id = packageID(QFileInfo(path).fileName());
        // The order matters. The age test spares new packages the orphan check, which may hash
        // images and write notes or links, and removal is tried only once all the other tests have
        // passed. A failed removal counts as kept, so the two counts add up to the number of
        // packages listed.
        if (age(path) < threshold || !id || !isOrphan(package, *id) || !packageRemoved(package))
            ++result.kept;
        else
            ++result.removed;
    }
    return result;
}

// Takes every listed package, linked or not, without the orphan check, and counts only those that
// really went.
qint64 DocumentLibrary::removeAllNow() const
{
    qint64 count = 0;
    for (const QUrl& package : packages())
        count += packageRemoved(package) ? 1 : 0;
    return count;
}

QUrl DocumentLibrary::packageURL(const QUuid& id) const
{
    return Files::fileUrl(folder + QLatin1Char('/') + upperCase(id) + QLatin1Char('.') + DocumentPackage::fileExtension);
}

DocumentLibrary::LinkState DocumentLibrary::linkState(const QUrl& file)
{
    return linkStateOfRead(Files::readExtendedAttribute(Files::localPath(file), linkAttributeName));
}

DocumentLibrary::LinkState DocumentLibrary::linkOf(const QString& path) const
{
    const Files::AttributeRead read = m_system.readAttribute(path, linkAttributeName);
    // This fallback is what sets the method apart from the static linkState, which reports unknown
    // for a file on such a volume because it has no library folder to search.
    if (read.status == Files::AttributeRead::Status::failed && keepsNoAttributes(read.error))
        return recordedLink(path);
    return linkStateOfRead(read);
}

// Looks for the link from the other side: a package counts when its note carries its own UUID and
// its record resolves to the same canonical file. Among those whose digest fits the file's present
// bytes, the one with the newest note wins. Packages with an unreadable note or record are passed
// over.
DocumentLibrary::LinkState DocumentLibrary::recordedLink(const QString& path) const
{
    noteVolumeWithoutAttributes(path, m_system.mounts());
    const QString image = Files::canonicalPath(path);
    if (image.isEmpty())
        return LinkState::unknown();
    std::optional<QString> digest;
    std::optional<Link> newest;
    QDateTime newestDate;
    bool claimed = false;
    const QDateTime now = m_system.now();
    for (const QUrl& package : packages()) {
        const auto id = packageID(QFileInfo(Files::localPath(package)).fileName());
        if (!id)
            continue;
        std::optional<Link> link;
        std::optional<Files::FileReference> reference;
        try {
            link = Link::decode(Files::readRegularFile(linkNote(package), maximumBookmarkSize));
            reference = Files::FileReference::decode(Files::readRegularFile(
                Files::localPath(package) + QLatin1Char('/') + DocumentPackage::bookmarkName, maximumBookmarkSize));
        } catch (const Files::FileError&) {
            continue;
        }
        if (!link || link->id != *id || !reference)
            continue;
        const auto found = reference->resolve().path;
        if (!found || Files::canonicalPath(*found) != image)
            continue;
        claimed = true;
        // Hashed only once a package claims the file, and then once for the whole scan; a failed
        // read is kept as an empty text, so it is not tried again.
        if (!digest)
            digest = digestOfFile(path).value_or(QString());
        const QDateTime date = createdAt(linkNote(package), now);
        if (link->sha256 == *digest && (!newest || date > newestDate)) {
            newest = link;
            newestDate = date;
        }
    }
    if (newest)
        return LinkState::linked(*newest);
    // A package claims this file but its digest does not fit, for instance after the image was
    // edited. Unknown rather than none keeps isOrphan from giving the package up.
    return claimed ? LinkState::unknown() : LinkState::none();
}

QString DocumentLibrary::linkNote(const QUrl& package)
{
    const QFileInfo info(Files::localPath(package));
    // For "/lib/A.x" this is "/lib/.A.x.link". The leading dot keeps the note out of packages(),
    // and cleanUpNow relies on this form to find the package again.
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".link");
}

std::optional<DocumentLibrary::Link> DocumentLibrary::link(const QUrl& file)
{
    return linkState(file).link();
}

// Writes the attribute only. Unlike linkImage it has no note to fall back on, so a volume without
// attributes ends in linkFailed.
void DocumentLibrary::writeLink(const Link& link, const QUrl& file)
{
    try {
        Files::setExtendedAttribute(Files::localPath(file), linkAttributeName, link.encoded());
    } catch (const Files::FileError& error) {
        throw DocumentLibraryError::linkFailed(error.code());
    }
}

QString DocumentLibrary::sha256Hex(QByteArrayView bytes)
{
    return QString::fromLatin1(Crypto::Sha256::hash(bytes).toHex());
}

QList<QUrl> DocumentLibrary::packages() const
{
    QList<QUrl> result;
    for (const Listed& entry : listFolder()) {
        // The name before the suffix need not be a UUID, so callers that need one must test the
        // result of packageID.
        if (!entry.name.startsWith(QLatin1Char('.')) && QFileInfo(entry.name).suffix() == DocumentPackage::fileExtension)
            result.append(Files::fileUrl(entry.path));
    }
    return result;
}

// Answers true only on evidence that the package is no longer needed; an unreadable record, an
// unclear error or an unknown link all answer false. It is more than a query: it starts or clears
// the note of a missing image, and through keptForUnlinkedImage it may write a link.
bool DocumentLibrary::isOrphan(const QUrl& package, const QUuid& id) const
{
    QByteArray bytes;
    try {
        bytes = Files::readRegularFile(Files::localPath(package) + QLatin1Char('/') + DocumentPackage::bookmarkName,
            maximumBookmarkSize);
    } catch (const Files::FileError&) {
        return false;
    }
    const auto reference = Files::FileReference::decode(bytes);
    if (!reference)
        return false;
    QString image;
    const Files::FileReference::Resolution resolution = reference->resolve();
    if (resolution.path) {
        image = *resolution.path;
    } else if (resolution.error != ENOENT) {
        return false;
    } else if (reference->path.isEmpty() && reference->volume.isEmpty()) {
        // Without a path or a volume, nothing can show that the image is really gone.
        return false;
    } else if (!reference->path.isEmpty() && exists(reference->path)) {
        // The recorded file is gone but another stands at its path, as when a program saves by
        // replacing the file. The link that file carries decides below.
        image = reference->path;
    } else {
        // Gone from a volume that is not mounted: it may come back. From one that is: deleted, or moved where the
        // record can't follow; only a long absence tells.
        if (reference->volume.isEmpty() || !m_system.mounts().isMounted(reference->volume))
            return false;
        const QString note = missingNote(package);
        // The first pass that misses the image only leaves a note, whose creation date starts the
        // wait. If the note cannot be created, a later pass tries again.
        if (!exists(note)) {
            try {
                Files::createExclusive(note, QByteArray(), 0600);
            } catch (const Files::FileError&) {
            }
            return false;
        }
        const QDateTime now = m_system.now();
        // With the note made at second 0, the package is kept up to missingGrace and is an orphan
        // from exactly that second on. A note without a known date gives 0 seconds and keeps the
        // package.
        return double(createdAt(note, now).msecsTo(now)) / 1000 >= double(missingGrace);
    }
    ::unlink(Files::encodeName(missingNote(package)).constData());
    // An image in the trash can still be put back, so its document stays.
    if (isInTrash(Files::fileUrl(image)))
        return false;
    const LinkState state = linkOf(image);
    switch (state.kind()) {
    case LinkState::Kind::linked:
        // A link to another UUID means that a later save has taken over the image.
        return state.link()->id != id;
    case LinkState::Kind::none:
        // The image is there but has lost its link, so the records and digests have to show whose
        // document belongs to it.
        return !keptForUnlinkedImage(package, image);
    case LinkState::Kind::unknown:
        return false;
    }
    return false;
}

// Finds the newest package that fits the image's present bytes and links the image to it again,
// even if that is not the package asked about. Say A is older than B and both fit: asking about A
// links the image to B and returns false, so A may go; asking about B afterwards finds it linked.
bool DocumentLibrary::keptForUnlinkedImage(const QUrl& package, const QString& image) const
{
    const QString file = Files::canonicalPath(image);
    const std::optional<QString> digest = digestOfFile(image);
    // Without a canonical path or a digest nothing can be compared, so the package is kept.
    if (file.isEmpty() || !digest)
        return true;
    // Several packages may record the file (saves whose replaced package was never removed): the newest is its
    // document. One whose record keeps other bytes belongs to a file that had this name before.
    std::optional<QUrl> newest;
    QUuid newestID;
    QDateTime newestDate;
    const QDateTime now = m_system.now();
    for (const QUrl& candidate : packages()) {
        const auto id = packageID(QFileInfo(Files::localPath(candidate)).fileName());
        std::optional<Files::FileReference> record;
        try {
            record = Files::FileReference::decode(Files::readRegularFile(
                Files::localPath(candidate) + QLatin1Char('/') + DocumentPackage::bookmarkName, maximumBookmarkSize));
        } catch (const Files::FileError&) {
            continue;
        }
        // A record without a digest cannot be ruled out by its bytes, so it stays a candidate.
        if (!id || !record || (!record->sha256.isEmpty() && record->sha256 != *digest))
            continue;
        const auto found = record->resolve().path;
        if (!found || Files::canonicalPath(*found) != file)
            continue;
        const QDateTime date = createdAt(Files::localPath(candidate), now);
        // On equal dates the first candidate stays, and packages are listed by name.
        if (!newest || date > newestDate) {
            newest = candidate;
            newestID = *id;
            newestDate = date;
        }
    }
    if (!newest)
        return false;
    try {
        // The link takes the digest just computed, so entryNow will accept the image as it is now.
        linkImage(*newest, Link { newestID, *digest }, image);
    } catch (const DocumentLibraryError&) {
        // Without a written link the image still points nowhere, so no package is given up on the
        // strength of this comparison.
        return true;
    }
    Log::app().notice(QStringLiteral("Documents: an image that had lost its link is linked to its document again"));
    return *newest == package;
}

QString DocumentLibrary::missingNote(const QUrl& package)
{
    const QFileInfo info(Files::localPath(package));
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".missing");
}

bool DocumentLibrary::isInTrash(const QUrl& location)
{
    const QString path = Files::localPath(location);
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Compares whole path components, so a folder such as ".Trash-1000" does not match here
        // and is left to the platform's check below.
        if (part == QLatin1String(".Trash") || part == QLatin1String(".Trashes"))
            return true;
    }
    return Files::isInTrashFolder(path);
}

QList<DocumentLibrary::Listed> DocumentLibrary::listFolder() const
{
    QList<Listed> result;
    const QDir dir(folder);
    // Hidden entries must be included, because the notes start with a dot and cleanUpNow has to
    // see them. A folder that does not exist gives an empty list.
    const QStringList names
        = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names)
        result.append({ dir.filePath(name), name });
    return result;
}

// Strips the dot and suffix and parses the rest, so a package renamed by hand to something other
// than a UUID has no ID, and neither the clean-up nor removeNow deletes it.
std::optional<QUuid> DocumentLibrary::packageID(const QString& name) const
{
    const QString suffix = QLatin1Char('.') + DocumentPackage::fileExtension;
    if (!name.endsWith(suffix))
        return std::nullopt;
    return parseUUID(name.chopped(suffix.size()));
}

// An unknown date becomes the present moment: the item has age 0 in the clean-up and counts as
// newest where packages are compared.
QDateTime DocumentLibrary::createdAt(const QString& path, const QDateTime& now) const
{
    return m_system.creationDate(path).value_or(now);
}
