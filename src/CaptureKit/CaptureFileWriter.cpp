#include "CaptureKit/CaptureFileWriter.h"

#include "Platform/Files/FileOperations.h"

#include <QDir>
#include <QtConcurrent>

#include <QCoroFuture>

#include <cerrno>
#include <exception>
#include <variant>

QUrl CaptureFileWriter::writeNow(
    const QByteArray& data, ImageFormat format, const QDateTime& date, const QUrl& folder) const
{
    const QString folderPath = folder.isLocalFile() ? folder.toLocalFile() : QString();
    // Anything but an absolute local folder would resolve against the working directory.
    if (!QDir::isAbsolutePath(folderPath))
        throw Files::FileError(QStringLiteral("mkdir"), folder.toString(), EINVAL);
    Files::makeDirectories(folderPath);
    const QDir dir(folderPath);
    for (int counter = 1; counter <= attemptLimit; ++counter) {
        const QString path = dir.filePath(namer.fileName(date, format, counter));
        try {
            Files::createExclusive(path, data);
            return QUrl::fromLocalFile(path);
        } catch (const Files::FileError& error) {
            if (error.code() != EEXIST)
                throw;
        }
    }
    throw Files::FileError(QStringLiteral("create"), dir.filePath(namer.fileName(date, format, attemptLimit)), EEXIST);
}

QCoro::Task<QUrl> CaptureFileWriter::write(
    const QByteArray& data, ImageFormat format, const QDateTime& date, const QUrl& folder) const
{
    // The parameters are references on purpose: GCC 12 destroys temporaries passed by value to a coroutine twice.
    // Everything is copied into the job before the first suspension. QFuture only carries QException subclasses
    // across threads, so the error comes back as a value.
    using Outcome = std::variant<QUrl, std::exception_ptr>;
    auto job = [self = *this, data, format, date, folder]() -> Outcome {
        try {
            return self.writeNow(data, format, date, folder);
        } catch (...) {
            return std::current_exception();
        }
    };
    const Outcome outcome = co_await QtConcurrent::run(std::move(job));
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*error);
    co_return std::get<QUrl>(outcome);
}
