#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace Files {

/// Moves the folder (or file) `from` to `to` and never replaces anything there: EEXIST or ENOTEMPTY when `to`
/// exists, even as an empty folder, which a plain rename would silently replace. Throws FileError.
void renameFolderNoReplace(const QString& from, const QString& to);

/// Removes `path` with everything inside it. A symbolic link, at `path` or anywhere below, is removed itself and
/// never followed, so nothing outside `path` is touched. Nothing there is no error. Throws FileError for the first
/// failure; what could be removed before it is gone.
void removeItem(const QString& path);

/// When the file or folder at `path` (not following a symbolic link) came into being: its birth time where the file
/// system records one, else its last modification. None when it cannot be examined at all.
std::optional<QDateTime> creationDate(const QString& path);

} // namespace Files
