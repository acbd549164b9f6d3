/*
 * Replaces the home folder by "~" where it is the whole path or ends at a slash: with home
 * "/home/ann", "/home/annabel" stays whole.
 */
#include "App/Common/PathText.h"

#include <QDir>

namespace PathText {

QString shown(const QString& path)
{
    const QString home = QDir::homePath();
    QString shown = path;
    if (shown == home)
        shown = QStringLiteral("~");
    else if (shown.startsWith(home + QLatin1Char('/')))
        shown = QStringLiteral("~") + shown.mid(home.size());
    for (QChar& c : shown) {
        if (c.category() == QChar::Other_Control)
            c = QChar(0xFFFD);
    }
    return shown;
}

} // namespace PathText
