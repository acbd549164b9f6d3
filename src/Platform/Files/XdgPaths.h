#pragma once

#include <QString>

namespace Files {

/// The freedesktop base folders, read from the environment at each call (tests point them at temporary folders).
QString homeDirectory();
QString xdgDataHome();   // $XDG_DATA_HOME or ~/.local/share
QString xdgConfigHome(); // $XDG_CONFIG_HOME or ~/.config
QString xdgCacheHome();  // $XDG_CACHE_HOME or ~/.cache
/// $XDG_RUNTIME_DIR, else a per-user folder under the temporary folder.
QString xdgRuntimeDir();
/// The user's Pictures folder (XDG_PICTURES_DIR from user-dirs.dirs), else ~/Pictures.
QString picturesDirectory();

} // namespace Files
