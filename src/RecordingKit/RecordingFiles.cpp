/*
 * Names temporary movie files in a private folder, moves finished ones into the capture folder and
 * sorts out those left behind. A recording's path runs from `makeTemporaryFile` to
 * `moveIntoCaptureFolderNow`, which picks its final name. `recoverLeftoversNow` goes through the
 * temporary folder and moves, deletes or reports what it finds, using an exclusive lock to tell a
 * file still in use from an abandoned one. The coroutines run the same blocking work on a worker.
 */
#include "RecordingKit/RecordingFiles.h"

#include "Platform/Async/Run.h"
#include "Platform/Files/FileMoves.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/OpenFile.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString movieExtension = QStringLiteral("mp4");
constexpr int nameLimit = 1000;

/// The local folder of a URL; anything but an absolute local folder would resolve against the working directory.
QString localFolder(const QUrl& url)
{
    // A URL that is not local gives an empty path, which is not absolute, so one test refuses both
    // kinds with EINVAL.
    const QString path = url.isLocalFile() ? Files::localPath(url) : QString();
    if (!QDir::isAbsolutePath(path))
        throw Files::FileError(QStringLiteral("mkdir"), url.toString(), EINVAL);
    return QDir::cleanPath(path);
}

bool nameIsTaken(const QString& path)
{
    // lstat does not follow links, so a broken link counts as taken too. Any failure counts as
    // free, and the move that follows then has the last word.
    struct stat info {};
    return ::lstat(Files::encodeName(path).constData(), &info) == 0;
}

QString errorText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

QUrl RecordingFiles::makeTemporaryFile() const
{
    const QString path = localFolder(folder);
    Files::makeDirectories(path, 0700);
    // Screen contents wait here: the folder is this user's alone, and never a link to somewhere else.
    Files::checkPrivateDirectory(path);
    // Only a name is made here, not the file. The random UUID keeps recordings apart without a
    // look into the folder.
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.')
        + movieExtension;
    return Files::fileUrl(path + QLatin1Char('/') + name);
}

QUrl RecordingFiles::moveIntoCaptureFolderNow(const QUrl& file, const QDateTime& date, const QUrl& captureFolder) const
{
    const QString source = Files::localPath(file);
    const QString target = localFolder(captureFolder);
    Files::makeDirectories(target);
    const QDir dir(target);
    // Names are tried from counter 1 to 1000. Only a taken name leads to the next one; any other
    // failure ends the search at once.
    for (int counter = 1; counter <= nameLimit; ++counter) {
        const QString candidate = dir.filePath(namer.fileName(date, movieExtension, counter));
        if (nameIsTaken(candidate))
            continue;
        try {
            Files::moveNoReplace(source, candidate);
            return Files::fileUrl(candidate);
        } catch (const Files::FileError& error) {
            // Taken in the meantime: the next name.
            if (error.code() != EEXIST)
                throw;
        }
    }
    // All 1000 names were taken: the error carries the last one tried, and the source file was not
    // moved.
    throw Files::FileError(
        QStringLiteral("move"), dir.filePath(namer.fileName(date, movieExtension, nameLimit)), EEXIST);
}

QCoro::Task<QUrl> RecordingFiles::moveIntoCaptureFolder(QUrl file, QDateTime date, QUrl captureFolder) const
{
    // The worker gets a copy of this object and of the arguments, so it does not depend on the
    // caller keeping them alive.
    auto task = Async::onWorker([self = *this, file, date, captureFolder]() {
        return self.moveIntoCaptureFolderNow(file, date, captureFolder);
    });
    co_return co_await task;
}

RecordingFiles::Leftovers RecordingFiles::recoverLeftoversNow(const QUrl& captureFolder) const
{
    Leftovers result;
    // Without a local folder there is nothing to recover, which is an empty result here, whereas
    // `makeTemporaryFile` throws for such a folder.
    if (!folder.isLocalFile())
        return result;
    const QDir dir(Files::localPath(folder));
    // Hidden files are not listed; broken links are (QDir::System), so that they are reported, not skipped unseen.
    const QFileInfoList entries
        = dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // The comparison is case-sensitive, and files with another extension are skipped without a
        // report.
        if (entry.suffix() != movieExtension)
            continue;
        const QString name = entry.fileName();
        const QString path = dir.filePath(name);
        const auto leave = [&result, &name](const QString& reason) { result.left.append(LeftBehind { name, reason }); };

        // Judged, locked and removed through the one open file, so a name that changes meanwhile is never acted on.
        std::optional<Files::OpenFile> file;
        // The optional is declared outside this block so that the open file and its lock last
        // through the probe and the move, until the iteration ends.
        try {
            // A symbolic link fails to open with ELOOP, which is reported below. O_NONBLOCK keeps
            // a named pipe from stalling the pass, and O_NOCTTY keeps a terminal from becoming the
            // controlling one.
            file.emplace(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
            if (!S_ISREG(file->status().st_mode)) {
                leave(QStringLiteral("not a regular file"));
                continue;
            }
            // Has to come before the probe: a movie still being written could be judged unplayable
            // and be deleted.
            if (!file->tryLockExclusive()) {
                leave(QStringLiteral("in use by a running recording"));
                continue;
            }
        } catch (const Files::FileError& error) {
            if (error.code() == ELOOP)
                leave(QStringLiteral("a symbolic link"));
            else
                leave(QStringLiteral("cannot be read: %1").arg(errorText(error.code())));
            continue;
        }

        const Media::MovieProbe probe = examine(file->fd());
        switch (probe.verdict) {
        case Media::MovieProbe::Verdict::unreadable:
            leave(QStringLiteral("cannot be read: %1").arg(probe.detail));
            break;
        case Media::MovieProbe::Verdict::unplayable:
            // unlink goes by name, not by descriptor, so the name is first checked to still mean
            // the file that was probed.
            if (!file->isNamedBy(path)) {
                leave(QStringLiteral("replaced while it was examined"));
                break;
            }
            ::unlink(Files::encodeName(path).constData());
            ++result.deleted;
            break;
        case Media::MovieProbe::Verdict::playable: {
            // The file's own creation date goes into the new name, so a recovered recording is
            // filed under the time it was made; the current time stands in when there is none.
            const QDateTime date = file->creationDate().value_or(QDateTime::currentDateTime());
            try {
                result.kept.append(moveIntoCaptureFolderNow(Files::fileUrl(path), date, captureFolder));
            } catch (const Files::FileError& error) {
                // A failed move is recorded as a reason and the pass goes on, so one bad file does
                // not hold up the others.
                leave(QStringLiteral("cannot be moved: %1").arg(error.description()));
            }
            break;
        }
        }
    }
    return result;
}

QCoro::Task<RecordingFiles::Leftovers> RecordingFiles::recoverLeftovers(QUrl captureFolder) const
{
    auto task = Async::onWorker([self = *this, captureFolder]() { return self.recoverLeftoversNow(captureFolder); });
    co_return co_await task;
}

QCoro::Task<bool> RecordingFiles::isPlayable(QUrl file)
{
    // Probes by path and takes no lock, unlike the recovery pass. It needs no member, so only the
    // URL travels to the worker.
    auto task = Async::onWorker([file]() { return Media::probeMovie(Files::localPath(file)).isPlayable(); });
    co_return co_await task;
}
