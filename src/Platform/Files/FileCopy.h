#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <limits>

namespace Files {

/// Streams the regular file at `path` to `consume` in pieces, never holding more than one piece in memory and never
/// mapping the file (a file truncated meanwhile by another program would end the process with SIGBUS). Throws
/// FileError as readRegularFile does, or for a failed read; EFBIG once more than `maximumSize` bytes came.
void readInPieces(const QString& path, const std::function<void(QByteArrayView)>& consume,
    qint64 maximumSize = std::numeric_limits<qint64>::max());

/// Makes `to` a copy of the regular file `from`: a copy-on-write clone where the file system can (FICLONE), else a
/// copy inside the kernel (copy_file_range), else a plain read and write. `to` must not exist (EEXIST otherwise);
/// a copy that fails removes what it had made of `to`. Throws FileError.
void cloneFile(const QString& from, const QString& to);

} // namespace Files
