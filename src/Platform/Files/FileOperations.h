#pragma once

#include "Platform/Files/PrivateDirectory.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace Files {

/// A failed file operation: what was done, to which path, and the errno it failed with.
class FileError : public std::exception {
public:
    FileError(QString operation, QString path, int code);
    /// With the reason in words where the errno alone would mislead ("a link to a place that does not exist").
    FileError(QString operation, QString path, int code, QString reason);

    const QString& operation() const { return m_operation; }
    const QString& path() const { return m_path; }
    int code() const { return m_code; }
    /// Why it failed, without the operation and the path: the given reason, else the errno's words ("Permission
    /// denied").
    QString reason() const;
    /// "open /a/b: Permission denied"
    QString description() const;
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_operation;
    QString m_path;
    int m_code;
    QString m_reason;
    std::string m_what;
};

/// Creates `path` with `bytes` and fails with EEXIST when anything is already there; never overwrites.
/// A write that fails after the file was created removes the partial file.
void createExclusive(const QString& path, const QByteArray& bytes, int mode = 0644);

/// Renames without ever replacing an existing target (EEXIST when `to` exists).
void renameNoReplace(const QString& from, const QString& to);

/// The file a path names once its symbolic links are followed: `path` itself when it is no link; the end of a chain
/// of links otherwise, even when nothing is there yet. Relative link targets count from the link's folder. A chain
/// longer than 40 links ends where it stops.
QString resolveLinks(const QString& path);

/// Replaces `path` whole: writes a sibling, fsyncs it, renames it over `path` and fsyncs the folder.
/// Readers see the old or the new content, never a mix. A symbolic link is followed: the file it names is replaced
/// in its own folder and the link stays. A file that exists keeps its mode; `mode` is for a new one.
void atomicReplace(const QString& path, const QByteArray& bytes, int mode = 0644);

/// Writes all of `size` bytes, looping over short writes and EINTR. Throws FileError("write", path, errno).
void writeAll(int fd, const char* data, size_t size, const QString& pathForErrors);

/// Creates `path` empty and opens it for writing; fails with EEXIST when anything is already there, a symbolic link
/// included (never followed, never emptied). The caller owns the returned descriptor.
int openExclusive(const QString& path, int mode = 0644);

/// Closes `fd`, which is gone afterwards whatever the result; a failed close (a write that the file system
/// reports late) throws FileError("close", path, errno).
void closeChecked(int fd, const QString& pathForErrors);

/// Creates `path` and its missing parents (like mkdir -p); an existing folder is fine, a file in the way is ENOTDIR,
/// a link to nothing ENOENT (said as such).
void makeDirectories(const QString& path, int mode = 0755);

/// Makes sure `path` is a folder of this user's alone: a real folder (not a link), owned by the user, mode 0700
/// (tightened when looser). Throws FileError otherwise. For folders whose contents another user must not be able
/// to prepare or read (sockets, temporary captures).
void checkPrivateDirectory(const QString& path);

/// Creates `path` and its parents as needed, then checks it and its parent as openPrivateDirectory does.
void makePrivateDirectory(const QString& path);

/// Reads a whole file; no value when it cannot be read.
std::optional<QByteArray> readAll(const QString& path);

/// Reads a whole regular file of at most `maximumSize` bytes. Opening never waits (a FIFO in a file's place is
/// refused, not waited on) and, without `followLink`, a symbolic link as the last part of the path is refused.
/// Throws FileError with the failure's errno: ENOENT when nothing is there, EISDIR for a folder, EINVAL for any
/// other kind of file, ELOOP for a refused link, EFBIG when larger.
QByteArray readRegularFile(const QString& path, qint64 maximumSize, bool followLink = true);

/// Reads as readRegularFile does; none when nothing is there (ENOENT), every other failure thrown. The common
/// "nothing there yet" is answered without an exception: each one unwinds through tables that are otherwise never
/// read, and a launch's would keep them mapped in the idle program.
std::optional<QByteArray> readRegularFileIfPresent(const QString& path, qint64 maximumSize, bool followLink = true);

/// True when nothing at all is at `path` (not even a dangling link): "nothing there yet" asked before a call that
/// throws for it.
bool isAbsent(const QString& path);

/// Opens a regular file for reading as readRegularFile does (never waiting on a FIFO) and gives its status in `info`.
Descriptor openRegularFile(const QString& path, bool followLink, struct stat& info);

/// Checks, as readRegularFile opens, that `path` is a regular file; throws its FileError otherwise.
void checkRegularFile(const QString& path, bool followLink = true);

/// The permission bits (rwx for owner, group, others) of the file at `path`. Throws FileError.
int permissionBits(const QString& path);
/// Gives the file at `path`, a regular file this process just made (a link there is refused), exactly `bits`, so a
/// copy of a private file stays private. Throws FileError.
void setPermissionBits(const QString& path, int bits);

/// Extended attributes in the user namespace ("user." is prefixed when the name lacks it).
std::optional<QByteArray> getExtendedAttribute(const QString& path, const QString& name);
void setExtendedAttribute(const QString& path, const QString& name, const QByteArray& value);
void removeExtendedAttribute(const QString& path, const QString& name);

} // namespace Files
