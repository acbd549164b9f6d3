/*
 * Moves items into a trash folder and back by renaming them, which is why the folder has to be on
 * the item's own file system. An item in files/ and its record in info/ share one name, and that
 * pairing is the rule both directions keep. Trashing picks a folder, claims a name through the
 * record, then renames; putting back renames first and drops the record last.
 */
#include "Platform/Files/TrashMove.h"

#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/FileReference.h"
#include "Platform/Files/XdgPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace Files {

namespace {

// The item `a` is examined without following a link, as the link itself is what gets moved, while
// the folder `b` is followed to where it really lies. A failed lookup of either counts as a
// different device.
bool sameDevice(const QString& a, const QString& b)
{
    struct stat sa {};
    struct stat sb {};
    return ::lstat(Files::encodeName(a).constData(), &sa) == 0 && ::stat(Files::encodeName(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev;
}

/// The trash folder for an item on the volume `top`, made ready (files and info folders); empty when none is usable.
QString volumeTrash(const QString& top, int& error)
{
    const QString prefix = top == QLatin1String("/") ? QString() : top;
    const QString uid = QString::number(::getuid());
    struct stat shared {};
    const QByteArray sharedPath = Files::encodeName(prefix + QStringLiteral("/.Trash"));
    // The shared folder counts only as a real directory with the sticky bit: lstat makes a
    // symbolic link fail the test. If the user's folders cannot be made in it, the code falls
    // through to the user's own folder.
    if (::lstat(sharedPath.constData(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
        const QString candidate = prefix + QStringLiteral("/.Trash/") + uid;
        try {
            makeDirectories(candidate + QStringLiteral("/files"), 0700);
            makeDirectories(candidate + QStringLiteral("/info"), 0700);
            return candidate;
        } catch (const FileError&) {
        }
    }
    const QString own = prefix + QStringLiteral("/.Trash-") + uid;
    try {
        makeDirectories(own + QStringLiteral("/files"), 0700);
        makeDirectories(own + QStringLiteral("/info"), 0700);
        return own;
    } catch (const FileError& failure) {
        // Only this second attempt reports its error; one from the shared folder is dropped.
        error = failure.code();
        return {};
    }
}

QString candidateName(const QString& name, int n)
{
    if (n == 1)
        return name;
    const QFileInfo info(name);
    // The number goes before the complete suffix: "photo.tar.gz" with n = 2 becomes "photo
    // 2.tar.gz", and "notes" becomes "notes 2".
    const QString suffix = info.completeSuffix();
    const QString stem = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
    return suffix.isEmpty() ? QStringLiteral("%1 %2").arg(stem).arg(n)
                            : QStringLiteral("%1 %2.%3").arg(stem).arg(n).arg(suffix);
}

} // namespace

QString moveToTrash(const QString& path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat item {};
    // Checked with lstat, so a link whose target is gone can still be trashed.
    if (::lstat(Files::encodeName(absolute).constData(), &item) != 0)
        throw FileError(QStringLiteral("trash"), absolute, errno);

    QString trash;
    const QString home = QDir::cleanPath(xdgDataHome() + QStringLiteral("/Trash"));
    if (sameDevice(absolute, xdgDataHome())) {
        makeDirectories(home + QStringLiteral("/files"), 0700);
        makeDirectories(home + QStringLiteral("/info"), 0700);
        trash = home;
    } else {
        int error = EXDEV;
        trash = volumeTrash(MountTable::current().volumeOf(absolute), error);
        if (trash.isEmpty())
            throw FileError(QStringLiteral("trash"), absolute, error);
    }

    const QString name = QFileInfo(absolute).fileName();
    // Percent-encoding all but the slashes keeps a line break in a file name from splitting the
    // Path line.
    const QByteArray record = QByteArrayLiteral("[Trash Info]\nPath=") + QUrl::toPercentEncoding(absolute, "/")
        + QByteArrayLiteral("\nDeletionDate=")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8() + '\n';
    for (int n = 1; n <= 10000; ++n) {
        const QString trashedName = candidateName(name, n);
        const QString info = trash + QStringLiteral("/info/") + trashedName + QStringLiteral(".trashinfo");
        const QString target = trash + QStringLiteral("/files/") + trashedName;
        try {
            // The record claims the name: whoever creates it first owns the name in files/ too.
            createExclusive(info, record, 0600);
        } catch (const FileError& failure) {
            if (failure.code() == EEXIST)
                continue;
            throw;
        }
        try {
            renameNoReplace(absolute, target);
            return target;
        } catch (const FileError& failure) {
            ::unlink(Files::encodeName(info).constData());
            // The name is taken in files/ by an item without a record. The claim just made has
            // been removed above, so no record is left for an item that never arrived, and the
            // next number is tried.
            if (failure.code() == EEXIST)
                continue;
            throw FileError(QStringLiteral("trash"), absolute, failure.code());
        }
    }
    throw FileError(QStringLiteral("trash"), absolute, EEXIST);
}

} // namespace Files

namespace Files {

void putBackFromTrash(const QString& trashed, const QString& original)
{
    // If this throws, the record is still there and matches the item left in the trash.
    renameNoReplace(trashed, original);
    const QFileInfo item(trashed);
    // Worked out from the path text, as the item has already moved: "/t/files/a.txt" leads to
    // "/t/info/a.txt.trashinfo". cleanPath strips the trailing slash, so it is added again.
    const QString info = QDir::cleanPath(item.absolutePath() + QStringLiteral("/../info/")) + QLatin1Char('/')
        + item.fileName() + QStringLiteral(".trashinfo");
    ::unlink(Files::encodeName(info).constData());
}

} // namespace Files
