/*
 * Keeps the start-at-login setting in a desktop entry file, whose presence and content are the
 * whole state. setEnabled writes or deletes that file and isEnabled reads it back; both take the
 * location from entryPath, so they agree on it. An entry that another program has marked as hidden
 * or disabled also reads as off.
 */
#include "CoreKit/LoginItem.h"

#include "CoreKit/AppInfo.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/XdgPaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>
#include <unistd.h>

namespace LoginItem {

namespace {

/// The Exec value for our executable, quoted as the desktop entry rules ask.
QString execLine()
{
    QString path = QCoreApplication::applicationFilePath();
    if (path.isEmpty())
        path = QStringLiteral("vantorelle");
    QString quoted;
    for (QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // %% keeps a literal percent sign from being read as a field code.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QStringLiteral("\"%1\"").arg(quoted);
}

} // namespace

QString entryPath()
{
    return Files::xdgConfigHome() + QStringLiteral("/autostart/") + AppInfo::bundleIdentifier()
        + QStringLiteral(".desktop");
}

bool isEnabled()
{
    const QString path = entryPath();
    auto bytes = Files::readAll(path);
    if (!bytes)
        return false;
    // Keys count only within the [Desktop Entry] group, so a Hidden=true under another heading
    // does not switch the entry off.
    bool inEntry = false;
    for (const QByteArray& raw : bytes->split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

void setEnabled(bool enabled)
{
    const QString path = entryPath();
    if (!enabled) {
        // A file that is already gone counts as success, so switching off twice does not throw.
        if (::unlink(Files::encodeName(path).constData()) != 0 && errno != ENOENT)
            throw Files::FileError(QStringLiteral("unlink"), path, errno);
        return;
    }
    Files::makeDirectories(QFileInfo(path).absolutePath());
    // One arg call fills all three places in a single pass, so percent signs inside a value, such
    // as those doubled by execLine, are not taken for further place markers.
    const QString entry = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=%1\n"
        "Exec=%2\n"
        "Icon=%3\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n")
                              .arg(AppInfo::displayName(), execLine(), AppInfo::bundleIdentifier());
    Files::atomicReplace(path, entry.toUtf8());
}

} // namespace LoginItem
