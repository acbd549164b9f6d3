#pragma once

#include <QString>

/// Starting the app at login, through the XDG autostart folder:
/// $XDG_CONFIG_HOME/autostart/<bundle id>.desktop.
namespace LoginItem {

/// True when the autostart entry exists and is not hidden or disabled.
bool isEnabled();
/// Writes or removes the autostart entry. Throws Files::FileError when that fails.
void setEnabled(bool enabled);
/// The path of the autostart entry.
QString entryPath();

} // namespace LoginItem
