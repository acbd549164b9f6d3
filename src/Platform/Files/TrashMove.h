#pragma once

#include <QString>

namespace Files {

/// Moves the file or folder at `path` into the freedesktop Trash of its file system: the user's home trash when it
/// lies on the same file system as the data folder, else the volume's own ($topdir/.Trash/$uid when an
/// administrator made a sticky .Trash, else $topdir/.Trash-$uid, created when missing). Writes the item's
/// .trashinfo record first, then renames the item into the trash without ever replacing anything; a taken name in
/// the trash gets a number. Returns where the item now lies. Throws FileError when the item cannot be trashed (a
/// file system without a usable trash, such as a read-only one); the item is then where it was.
QString moveToTrash(const QString& path);

} // namespace Files

namespace Files {

/// Puts an item that moveToTrash moved to `trashed` back at `original` (never replacing anything there) and drops
/// its .trashinfo record. Throws FileError; the item then stays in the trash.
void putBackFromTrash(const QString& trashed, const QString& original);

} // namespace Files
