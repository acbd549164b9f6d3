#pragma once

#include <QString>
#include <QStringList>

namespace Files {

/// The freedesktop trash folders that may hold trashed files of the file system mounted at `volume`: the user's home
/// trash ($XDG_DATA_HOME/Trash) and the volume's own ($volume/.Trash/$uid and $volume/.Trash-$uid). Each holds the
/// trashed items in its "files" folder. Folders that do not exist are listed all the same.
QStringList trashFolders(const QString& volume);

/// Whether `path` lies inside a freedesktop trash folder: below the home trash, or below a folder named
/// ".Trash-<uid>" or ".Trash/<uid>" of any user.
bool isInTrashFolder(const QString& path);

} // namespace Files
