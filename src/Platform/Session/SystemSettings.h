#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace Session {

/// A settings program of the desktop and the fixed arguments it is started with.
struct SettingsCommand {
    QString program; // absolute path
    QStringList arguments;
};

/// The settings program that stands in for a System Settings link on this desktop: the one of the current desktop
/// (XDG_CURRENT_DESKTOP) first, then any known one found on PATH. The pane the link names picks fixed arguments
/// where the program has a matching page (the sound page for the microphone, the shortcuts page for the keyboard).
/// None when no known program is installed.
std::optional<SettingsCommand> settingsCommand(const QUrl& link);

/// Starts `settingsCommand(link)` directly (no shell), detached. When there is none, or it cannot be started,
/// logs that there is nothing to open and answers false.
bool openSystemSettings(const QUrl& link);

} // namespace Session
