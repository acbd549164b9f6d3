/*
 * Derives the user's base folders from environment variables, with fallbacks under the home or
 * temporary folder. The folders are neither created nor checked for existence, so callers must
 * expect a missing one. The pictures lookup builds on the home and configuration folders found the
 * same way.
 */
#include "Platform/Files/XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <unistd.h>

namespace Files {

namespace {

QString fromEnv(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name);
    // The base-directory rules ignore relative values.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return fallback;
}

} // namespace

QString homeDirectory()
{
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? QDir::homePath() : QDir::cleanPath(home);
}

QString xdgDataHome()
{
    return fromEnv("XDG_DATA_HOME", homeDirectory() + QStringLiteral("/.local/share"));
}

QString xdgConfigHome()
{
    return fromEnv("XDG_CONFIG_HOME", homeDirectory() + QStringLiteral("/.config"));
}

QString xdgCacheHome()
{
    return fromEnv("XDG_CACHE_HOME", homeDirectory() + QStringLiteral("/.cache"));
}

QString xdgRuntimeDir()
{
    return fromEnv("XDG_RUNTIME_DIR", QDir::tempPath() + QStringLiteral("/runtime-") + QString::number(::getuid()));
}

QString picturesDirectory()
{
    const QString home = homeDirectory();
    QFile file(xdgConfigHome() + QStringLiteral("/user-dirs.dirs"));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // Anchored at the start, so a line commented out with "#" does not match.
        static const QRegularExpression line(QStringLiteral("^\\s*XDG_PICTURES_DIR\\s*=\\s*\"(.*)\"\\s*$"));
        QTextStream stream(&file);
        while (!stream.atEnd()) {
            const auto match = line.match(stream.readLine());
            if (!match.hasMatch())
                continue;
            QString value = match.captured(1);
            value.replace(QStringLiteral("$HOME"), home);
            // With home "/home/u", "$HOME/Photos" gives "/home/u/Photos". A value that is relative
            // or is the home folder itself is passed over, and the search goes on to later lines
            // before falling back.
            if (QDir::isAbsolutePath(value) && QDir::cleanPath(value) != home)
                return QDir::cleanPath(value);
        }
    }
    return home + QStringLiteral("/Pictures");
}

} // namespace Files
