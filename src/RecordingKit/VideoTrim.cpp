/*
 * Cuts a time range out of a video into a new file and, on request, lets that file take the
 * video's place. The coroutines hand the blocking work to a worker thread and await it; replaceNow
 * does its work on the calling thread, through the steps it is given. A replace goes in a fixed
 * order: write the part under a hidden name, trash the whole video, rename the part. The whole
 * video is thus untouched until the part is complete. A free name is only looked up, not reserved,
 * so a rename can still find it taken.
 */
#include "RecordingKit/VideoTrim.h"

#include "CoreKit/Log.h"
#include "Platform/Async/Run.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/TrashMove.h"
#include "Platform/Media/TrimExport.h"
#include "RecordingKit/RecordingError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace VideoTrim {

namespace {

bool exists(const QString& path)
{
    struct stat info {};
    // lstat doesn't follow links, so a dangling symbolic link counts as taken. Any failure, not
    // just a missing path, reads as free.
    return ::lstat(Files::encodeName(path).constData(), &info) == 0;
}

QString baseName(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts no extension: ".clip" stays whole, while "a.b.mp4" gives "a.b".
    return dot > 0 ? fileName.left(dot) : fileName;
}

QString extension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.mid(dot + 1) : QString();
}

QString upperUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

/// Moves `from` to `to`, or, when something appeared at `to` meanwhile, to the next free name of its kind.
QString moveToFreeName(const Steps& steps, const QString& from, const QString& to)
{
    try {
        steps.move(from, to);
        return to;
    } catch (const Files::FileError& failure) {
        // Only a taken name earns a second try; other failures would not be cured by a new name.
        if (failure.code() != EEXIST)
            throw;
    }
    const QFileInfo target(to);
    // The whole base is kept, number included: with "Clip 2.mp4" taken, the next candidate is
    // "Clip 2 2.mp4".
    const QString free = Files::localPath(uniqueURL(Files::fileUrl(target.absolutePath()),
        baseName(target.fileName()), std::nullopt, extension(target.fileName())));
    // Not retried: if this name is taken too by now, the failure goes to the caller.
    steps.move(from, free);
    return free;
}

} // namespace

QUrl uniqueURL(const QUrl& directory, const QString& base, const std::optional<QString>& suffix,
    const QString& fileExtension)
{
    const QString folder = Files::localPath(directory);
    const QString stem = suffix ? base + QLatin1Char(' ') + *suffix : base;
    const auto at = [&](const QString& name) { return Files::fileUrl(QDir(folder).filePath(name)); };
    // Base "Clip" with suffix "part" tries "Clip part.mp4", then "Clip part 2.mp4"; there is no "
    // 1".
    for (int n = 1; n <= 10'000; ++n) {
        const QString name = (n == 1 ? stem : stem + QLatin1Char(' ') + QString::number(n)) + QLatin1Char('.')
            + fileExtension;
        const QUrl candidate = at(name);
        if (!exists(Files::localPath(candidate)))
            return candidate;
    }
    return at(stem + QLatin1Char(' ') + upperUUID() + QLatin1Char('.') + fileExtension);
}

QUrl uniqueURL(const QUrl& source, const std::optional<QString>& suffix, const QString& fileExtension)
{
    const QFileInfo info(Files::localPath(source));
    return uniqueURL(Files::fileUrl(info.absolutePath()), baseName(info.fileName()), suffix, fileExtension);
}

QUrl temporaryURL(const QUrl& video)
{
    const QFileInfo info(Files::localPath(video));
    // Staying in the video's folder keeps the later rename within one file system. Each call makes
    // a new UUID, so a caller must hold on to the result.
    const QString name = QLatin1Char('.') + baseName(info.fileName()) + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('.') + extension(info.fileName());
    return Files::fileUrl(QDir(info.absolutePath()).filePath(name));
}

Steps Steps::system()
{
    return Steps {
        [](const QString& source, const Media::TimeRange& range, const QString& destination) {
            Media::exportTrimmedCopy(source, range, destination);
        },
        [](const QString& from, const QString& to) { Files::renameNoReplace(from, to); },
        [](const QString& trashed, const QString& original) { Files::putBackFromTrash(trashed, original); },
    };
}

QCoro::Task<> exportRange(QUrl source, Media::TimeRange range, QUrl destination)
{
    auto exporting = exportedRange(std::move(source), range, std::move(destination));
    co_await exporting;
}

QCoro::Task<QUrl> exportedRange(QUrl source, Media::TimeRange range, QUrl destination)
{
    // Captured by value, so the worker has its own copies whatever becomes of the coroutine's
    // arguments.
    auto work = Async::onWorker([source, range, destination]() {
        try {
            Steps::system().write(Files::localPath(source), range, Files::localPath(destination));
        } catch (...) {
            // Converted on the worker, so the awaiting side sees a RecordingError whichever layer
            // failed.
            throw RecordingError::from(std::current_exception());
        }
        return destination;
    });
    co_return co_await work;
}

Replaced replaceNow(const QUrl& video, const Media::TimeRange& range, const QUrl& keptURL, const Trash& trash,
    const Steps& steps)
{
    const QString whole = Files::localPath(video);
    const QString hidden = Files::localPath(temporaryURL(video));
    try {
        // When this fails the video has not been touched, and `write` has removed its own partial
        // output, so there is nothing to undo.
        steps.write(whole, range, hidden);
    } catch (...) {
        throw RecordingError::from(std::current_exception());
    }

    std::optional<QUrl> trashed;
    try {
        trashed = trash(video);
    } catch (...) {
        // No Trash for this video (a disk without one, most often): both are kept.
        try {
            return Replaced::keptBoth(Files::fileUrl(moveToFreeName(steps, hidden, Files::localPath(keptURL))));
        } catch (...) {
            // The whole video still stands in its place here, so the trimmed copy can be deleted
            // without losing footage.
            const RecordingError error = RecordingError::from(std::current_exception());
            ::unlink(Files::encodeName(hidden).constData());
            throw error;
        }
    }

    try {
        // Trashing has freed this path. If another file took it since, the move fails instead of
        // overwriting it, and control falls through to the kept name.
        steps.move(hidden, whole);
        return Replaced::replaced(trashed);
    } catch (...) {
    }
    try {
        return Replaced::keptBoth(Files::fileUrl(moveToFreeName(steps, hidden, Files::localPath(keptURL))));
    } catch (...) {
        // Unlike the branch above, the hidden file stays: the whole video is out of its folder and
        // may fail to come back.
        const RecordingError error = RecordingError::from(std::current_exception());
        // The user asked for the video to be replaced, not lost from its folder: the whole one comes back.
        QString wholeNow = trashed ? Files::localPath(*trashed) : QStringLiteral("the Trash");
        if (trashed) {
            try {
                steps.putBack(Files::localPath(*trashed), whole);
                // Set only once putBack has returned, so the log names the Trash path when the
                // return failed. That second failure is swallowed, and the caller gets the error
                // of the move to the kept name.
                wholeNow = whole;
            } catch (const std::exception&) {
            }
        }
        Log::app().error(QStringLiteral("Trim: the trimmed video couldn't take its place; the whole video is at %1, "
                                        "the trimmed one at %2")
                             .arg(wholeNow, hidden));
        throw error;
    }
}

QCoro::Task<Replaced> replace(QUrl video, Media::TimeRange range, QUrl keptURL, Trash trash)
{
    // `trash` runs on the worker thread too, so it must not rely on the caller's thread. No
    // conversion of errors is needed here, as replaceNow does its own.
    auto work = Async::onWorker([video, range, keptURL, trash]() {
        return replaceNow(video, range, keptURL, trash, Steps::system());
    });
    co_return co_await work;
}

std::optional<QUrl> moveToTrash(const QUrl& file)
{
    return Files::fileUrl(Files::moveToTrash(Files::localPath(file)));
}

} // namespace VideoTrim
