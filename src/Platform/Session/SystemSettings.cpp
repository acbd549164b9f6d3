/*
 * Maps a settings link to an installed desktop settings program and starts it. settingsCommand
 * does the choosing without side effects: it reorders a fixed table by the current desktop, takes
 * the first program that can be found, and picks arguments from the link. openSystemSettings runs
 * that choice and turns both kinds of failure into a log line and false.
 */
#include "Platform/Session/SystemSettings.h"

#include "Platform/SystemLog/SystemLog.h"

#include <QProcess>
#include <QStandardPaths>

namespace Session {

namespace {

const SystemLog::Logger& settingsLogger()
{
    static const SystemLog::Logger logger(QStringLiteral(VANTORELLE_BUNDLE_ID), QStringLiteral("permissions"));
    return logger;
}

// An empty argument list means the program has no page to jump to, so it is started bare and shows
// its start page.
struct KnownProgram {
    const char* desktop; // an XDG_CURRENT_DESKTOP entry
    const char* program;
    QStringList microphoneArguments;
    QStringList keyboardArguments; // the page of keyboard shortcuts
};

// Only pages each program has had for many releases; every other pane opens the program's start page.
const QList<KnownProgram>& knownPrograms()
{
    static const QList<KnownProgram> programs = {
        { "GNOME", "gnome-control-center", { QStringLiteral("sound") }, { QStringLiteral("keyboard") } },
        { "KDE", "systemsettings", { QStringLiteral("kcm_pulseaudio") }, { QStringLiteral("kcm_keys") } },
        { "XFCE", "xfce4-settings-manager", {}, {} },
        { "X-Cinnamon", "cinnamon-settings", { QStringLiteral("sound") }, { QStringLiteral("keyboard") } },
        { "MATE", "mate-control-center", {}, {} },
        { "LXQt", "lxqt-config", {}, {} },
    };
    return programs;
}

} // namespace

std::optional<SettingsCommand> settingsCommand(const QUrl& link)
{
    // The pane is the link's whole query, so a link without one gives an empty string; the
    // keyboard case below relies on that.
    const QString pane = link.query(QUrl::FullyDecoded);
    // The variable may hold several names: "ubuntu:GNOME" gives "ubuntu" and "GNOME", and the
    // second one matches the table. When it is unset the list is empty and the table order stands.
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);

    QList<KnownProgram> ordered;
    for (const KnownProgram& known : knownPrograms()) {
        if (desktops.contains(QLatin1String(known.desktop), Qt::CaseInsensitive))
            ordered.prepend(known);
        else
            ordered.append(known);
    }
    // The first installed program wins even if it belongs to another desktop. Its own arguments go
    // with it, since page names differ from one program to the next.
    for (const KnownProgram& known : ordered) {
        const QString path = QStandardPaths::findExecutable(QLatin1String(known.program));
        if (path.isEmpty())
            continue;
        SettingsCommand command { path, {} };
        if (pane == QLatin1String("Privacy_Microphone"))
            command.arguments = known.microphoneArguments;
        else if (link.path() == QLatin1String("com.apple.Keyboard-Settings.extension") && pane.isEmpty())
            command.arguments = known.keyboardArguments;
        return command;
    }
    return std::nullopt;
}

bool openSystemSettings(const QUrl& link)
{
    const auto command = settingsCommand(link);
    if (!command) {
        settingsLogger().notice(
            QStringLiteral("No desktop settings program found: nothing to open for %1").arg(link.toString()));
        return false;
    }
    // Success means only that the process started; whether the program then shows the page is not
    // known here.
    if (!QProcess::startDetached(command->program, command->arguments)) {
        settingsLogger().error(
            QStringLiteral("Could not start %1: nothing opened for %2").arg(command->program, link.toString()));
        return false;
    }
    // Joined for the log line only; the process received its arguments as a separate list.
    const QString commandLine = (QStringList { command->program } + command->arguments).join(u' ');
    settingsLogger().info(QStringLiteral("Opened %1 for %2").arg(commandLine, link.toString()));
    return true;
}

} // namespace Session
