/*
 * Puts a capture into a folder under the first name that can be taken, by attempting the creation
 * itself instead of looking for existing files first. firstFree makes the folder and walks the
 * counters, while writeNow and placeNow only supply the action tried on each path. write runs
 * writeNow as a worker job.
 */
#include "CaptureKit/CaptureFileWriter.h"

#include "Platform/Files/FileOperations.h"
#include "Platform/Files/StagedFile.h"

#include "Platform/Async/Run.h"
#include "Platform/Files/FileNames.h"

#include <QDir>

#include <cerrno>

namespace {

QString folderPathOf(const QUrl& folder)
{
    // A URL that is not a local file becomes an empty path, which is not absolute, so it ends in
    // the same EINVAL.
    const QString folderPath = folder.isLocalFile() ? Files::localPath(folder) : QString();
    // Anything but an absolute local folder would resolve against the working directory.
    if (!QDir::isAbsolutePath(folderPath))
        throw Files::FileError(QStringLiteral("mkdir"), folder.toString(), EINVAL);
    Files::makeDirectories(folderPath);
    return folderPath;
}

} // namespace

QString CaptureFileWriter::firstFree(ImageFormat format, const QDateTime& date, const QUrl& folder,
    const std::function<void(const QString&)>& take) const
{
    const QDir dir(folderPathOf(folder));
    for (int counter = 1; counter <= attemptLimit; ++counter) {
        const QString path = dir.filePath(namer.fileName(date, format, counter));
        try {
            // The action must report a taken name as a FileError with EEXIST. With the first two
            // names taken, the third try gives a name ending in " (3)" before its extension.
            take(path);
            return path;
        } catch (const Files::FileError& error) {
            // Another error, such as a missing permission, would not be cured by a new counter, so
            // it ends the search.
            if (error.code() != EEXIST)
                throw;
        }
    }
    throw Files::FileError(QStringLiteral("create"), dir.filePath(namer.fileName(date, format, attemptLimit)), EEXIST);
}

QUrl CaptureFileWriter::writeNow(
    const QByteArray& data, ImageFormat format, const QDateTime& date, const QUrl& folder) const
{
    return Files::fileUrl(
        firstFree(format, date, folder, [&data](const QString& path) { Files::createExclusive(path, data); }));
}

QString CaptureFileWriter::firstPathNow(ImageFormat format, const QDateTime& date, const QUrl& folder) const
{
    // This reserves nothing: another file may take the name meanwhile, which is why placeNow
    // searches again from counter 1.
    return QDir(folderPathOf(folder)).filePath(namer.fileName(date, format, 1));
}

QString CaptureFileWriter::placeNow(
    Files::StagedFile& staged, ImageFormat format, const QDateTime& date, const QUrl& folder) const
{
    return firstFree(format, date, folder, [&staged](const QString& path) { staged.placeAt(path); });
}

QCoro::Task<QUrl> CaptureFileWriter::write(
    const QByteArray& data, ImageFormat format, const QDateTime& date, const QUrl& folder) const
{
    // The parameters are references on purpose: GCC 12 destroys temporaries passed by value to a coroutine twice.
    // Everything is copied into the job before the first suspension.
    auto writing = Async::onWorker(
        [self = *this, data, format, date, folder]() { return self.writeNow(data, format, date, folder); });
    co_return co_await writing;
}
