#include "RecordingKit/VideoTrim.h"

#include "CoreKit/Log.h"
#include "Platform/Async/Run.h"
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
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString baseName(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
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
        if (failure.code() != EEXIST)
            throw;
    }
    const QFileInfo target(to);
    const QString free = uniqueURL(QUrl::fromLocalFile(target.absolutePath()), baseName(target.fileName()),
        std::nullopt, extension(target.fileName()))
                             .toLocalFile();
    steps.move(from, free);
    return free;
}

} // namespace

QUrl uniqueURL(const QUrl& directory, const QString& base, const std::optional<QString>& suffix,
    const QString& fileExtension)
{
    const QString folder = directory.toLocalFile();
    const QString stem = suffix ? base + QLatin1Char(' ') + *suffix : base;
    const auto at = [&](const QString& name) { return QUrl::fromLocalFile(QDir(folder).filePath(name)); };
    for (int n = 1; n <= 10'000; ++n) {
        const QString name = (n == 1 ? stem : stem + QLatin1Char(' ') + QString::number(n)) + QLatin1Char('.')
            + fileExtension;
        const QUrl candidate = at(name);
        if (!exists(candidate.toLocalFile()))
            return candidate;
    }
    return at(stem + QLatin1Char(' ') + upperUUID() + QLatin1Char('.') + fileExtension);
}

QUrl uniqueURL(const QUrl& source, const std::optional<QString>& suffix, const QString& fileExtension)
{
    const QFileInfo info(source.toLocalFile());
    return uniqueURL(QUrl::fromLocalFile(info.absolutePath()), baseName(info.fileName()), suffix, fileExtension);
}

QUrl temporaryURL(const QUrl& video)
{
    const QFileInfo info(video.toLocalFile());
    const QString name = QLatin1Char('.') + baseName(info.fileName()) + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('.') + extension(info.fileName());
    return QUrl::fromLocalFile(QDir(info.absolutePath()).filePath(name));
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
    auto work = Async::onWorker([source, range, destination]() {
        try {
            Steps::system().write(source.toLocalFile(), range, destination.toLocalFile());
        } catch (...) {
            throw RecordingError::from(std::current_exception());
        }
        return destination;
    });
    co_return co_await work;
}

Replaced replaceNow(const QUrl& video, const Media::TimeRange& range, const QUrl& keptURL, const Trash& trash,
    const Steps& steps)
{
    const QString whole = video.toLocalFile();
    const QString hidden = temporaryURL(video).toLocalFile();
    try {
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
            return Replaced::keptBoth(QUrl::fromLocalFile(moveToFreeName(steps, hidden, keptURL.toLocalFile())));
        } catch (...) {
            const RecordingError error = RecordingError::from(std::current_exception());
            ::unlink(QFile::encodeName(hidden).constData());
            throw error;
        }
    }

    try {
        steps.move(hidden, whole);
        return Replaced::replaced(trashed);
    } catch (...) {
    }
    try {
        return Replaced::keptBoth(QUrl::fromLocalFile(moveToFreeName(steps, hidden, keptURL.toLocalFile())));
    } catch (...) {
        const RecordingError error = RecordingError::from(std::current_exception());
        // The user asked for the video to be replaced, not lost from its folder: the whole one comes back.
        QString wholeNow = trashed ? trashed->toLocalFile() : QStringLiteral("the Trash");
        if (trashed) {
            try {
                steps.putBack(trashed->toLocalFile(), whole);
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
    auto work = Async::onWorker([video, range, keptURL, trash]() {
        return replaceNow(video, range, keptURL, trash, Steps::system());
    });
    co_return co_await work;
}

std::optional<QUrl> moveToTrash(const QUrl& file)
{
    return QUrl::fromLocalFile(Files::moveToTrash(file.toLocalFile()));
}

} // namespace VideoTrim
