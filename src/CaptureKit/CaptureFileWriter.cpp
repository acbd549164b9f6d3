#include "CaptureKit/CaptureFileWriter.h"

#include "Platform/Files/FileOperations.h"

#include <QDir>
#include <QtConcurrent>

#include <QCoroFuture>

#include <cerrno>
#include <exception>
#include <variant>

QUrl CaptureFileWriter::writeNow(const QByteArray& data, ImageFormat format, const QDateTime& date, const QUrl& folder) const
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

QCoro::Task<QUrl> CaptureFileWriter::write(QByteArray data, ImageFormat format, QDateTime date, QUrl folder) const
{
    // QFuture only carries QException subclasses across threads, so the error comes back as a value.
    using Outcome = std::variant<QUrl, std::exception_ptr>;
    const CaptureFileWriter self = *this;
    const Outcome outcome = co_await QtConcurrent::run([self, data, format, date, folder]() -> Outcome {
        try {
            return self.writeNow(data, format, date, folder);
        } catch (...) {
            return std::current_exception();
        }
    });
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*error);
    co_return std::get<QUrl>(outcome);
}
