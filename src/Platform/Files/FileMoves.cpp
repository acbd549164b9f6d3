/*
 * Moves files and renames damaged ones aside, with every final name given by renameNoReplace, so a
 * name already taken stops the step instead of being overwritten. A move tries the plain rename
 * first and falls back to copying only on EXDEV. The errno code inside FileError steers both
 * operations: EXDEV starts the copy, EEXIST makes the search for a free name go on, and other
 * codes reach the caller.
 */
#include "Platform/Files/FileMoves.h"

#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/OpenFile.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Files {

namespace {

void copyAcross(const QString& from, const QString& to)
{
    OpenFile source(from, O_RDONLY | O_NOFOLLOW);
    const struct stat info = source.status();
    // A folder can be opened for reading too, but only file contents are copied below, so other
    // kinds get the EXDEV of the rename that led here.
    if (!S_ISREG(info.st_mode))
        throw FileError(QStringLiteral("rename"), to, EXDEV);

    const QFileInfo target(to);
    // Staging in the target's own folder keeps the later rename within one file system. The UUID
    // keeps two moves to the same name apart.
    const QString staging = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1Char('.')
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
    int out = ::open(
        Files::encodeName(staging).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777);
    if (out < 0)
        throw FileError(QStringLiteral("create"), staging, errno);
    try {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t n = ::read(source.fd(), buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw FileError(QStringLiteral("read"), from, errno);
            }
            if (n == 0)
                break;
            writeAll(out, buffer.data(), static_cast<size_t>(n), staging);
        }
        // A move keeps the file's times; a copy has to carry them over.
        const struct timespec times[2] = { info.st_atim, info.st_mtim };
        ::futimens(out, times);
        // The data must be on storage before the rename and the removal of the source, or a crash
        // could leave only an incomplete copy.
        if (::fsync(out) != 0)
            throw FileError(QStringLiteral("fsync"), staging, errno);
        // `out` becomes -1 before the result is known, so the handler below cannot close the same
        // number twice.
        if (::close(std::exchange(out, -1)) != 0)
            throw FileError(QStringLiteral("close"), staging, errno);
    } catch (...) {
        if (out >= 0)
            ::close(out);
        ::unlink(Files::encodeName(staging).constData());
        throw;
    }

    try {
        renameNoReplace(staging, to);
    } catch (...) {
        ::unlink(Files::encodeName(staging).constData());
        throw;
    }
    const int folder = ::open(Files::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    if (::unlink(Files::encodeName(from).constData()) != 0) {
        // The next unlink may overwrite errno, so the reason is kept first.
        const int error = errno;
        // Both copies would be taken for two files the next time round: keep only the original.
        ::unlink(Files::encodeName(to).constData());
        throw FileError(QStringLiteral("remove"), from, error);
    }
}

} // namespace

void moveNoReplace(const QString& from, const QString& to)
{
    try {
        renameNoReplace(from, to);
    } catch (const FileError& error) {
        if (error.code() != EXDEV)
            throw;
        copyAcross(from, to);
    }
}

QString setAsideDamaged(const QString& path, const QDateTime& now)
{
    const QString base = path + QStringLiteral(".damaged-") + now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Attempt 1 uses the bare name and attempt 2 appends "-2". When attempt 100 also meets EEXIST,
    // that error goes to the caller.
    for (int attempt = 1;; ++attempt) {
        const QString aside = attempt == 1 ? base : base + QLatin1Char('-') + QString::number(attempt);
        try {
            renameNoReplace(path, aside);
            return aside;
        } catch (const FileError& error) {
            if (error.code() != EEXIST || attempt >= 100)
                throw;
        }
    }
}

} // namespace Files
