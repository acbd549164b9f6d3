/*
 * Names the trash folders for a volume and recognises paths that lie in one. Both work on path
 * text alone, so nothing here touches the trash folders themselves.
 */
#include "Platform/Files/Trash.h"

#include "Platform/Files/XdgPaths.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace Files {

namespace {

QString homeTrash()
{
    return QDir::cleanPath(xdgDataHome() + QStringLiteral("/Trash"));
}

bool isNumber(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (!c.isDigit())
            return false;
    return true;
}

} // namespace

QStringList trashFolders(const QString& volume)
{
    const QString uid = QString::number(::getuid());
    const QString top = QDir::cleanPath(volume);
    // The root's own slash is dropped, so "/" gives "/.Trash-1000" and not "//.Trash-1000".
    const QString prefix = top == QLatin1String("/") ? QString() : top;
    return { homeTrash(), prefix + QStringLiteral("/.Trash/") + uid, prefix + QStringLiteral("/.Trash-") + uid };
}

bool isInTrashFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString home = homeTrash();
    // The added slash keeps a sibling such as "Trash-old" from matching.
    if (clean.startsWith(home + QLatin1Char('/')))
        return true;
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        // The prefix is 7 characters long: ".Trash-1000" leaves "1000", while a bare ".Trash-"
        // leaves nothing and isNumber refuses it.
        if (part.startsWith(QLatin1String(".Trash-")) && isNumber(part.mid(7)))
            return true;
        if (part == QLatin1String(".Trash") && i + 1 < parts.size() && isNumber(parts.at(i + 1)))
            return true;
    }
    return false;
}

} // namespace Files
