#pragma once

#include <QByteArray>
#include <QString>

namespace Files {

/// Reads a whole file. Throws FileError with the errno of the failure, so a caller can tell a file that is not
/// there (ENOENT) from one that is there but cannot be read (EISDIR for a folder in its place, EIO, EACCES).
QByteArray readFile(const QString& path);

} // namespace Files
