#pragma once

#include <QDateTime>
#include <QString>

namespace Files {

/// Moves the file `from` to `to` without ever replacing what is at `to` (FileError with EEXIST then, the source
/// untouched). Within one file system this is one no-replace rename. Across file systems the file is copied to a
/// hidden name beside `to`, flushed to storage, renamed into place without replacing, and only then is the source
/// removed; a failed copy removes its partial file, and a source that cannot be removed takes the copy back out,
/// so the file is never lost and never in both places.
void moveNoReplace(const QString& from, const QString& to);

/// Renames the damaged file or folder `path` to `path` + ".damaged-" + `now` as yyyyMMdd-HHmmss (UTC), with "-2",
/// "-3"… added when that name is taken, so nothing is ever replaced, and answers the new path. Throws FileError.
QString setAsideDamaged(const QString& path, const QDateTime& now);

} // namespace Files
