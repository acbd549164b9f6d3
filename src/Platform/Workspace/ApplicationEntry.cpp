/*
 * Reads desktop entry files into an id, a name and an icon, treating their content as untrusted:
 * file size, name length and icon dimensions are all bounded. Entries are found by id through the
 * standard applications folders and then parsed by read(), which gives nothing for a file that is
 * not an application entry. Icons are resolved separately and later from the stored icon name,
 * with a generic icon wherever that fails.
 */
#include "Platform/Workspace/ApplicationEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>
#include <QStandardPaths>

namespace Workspace {

namespace {

/// A real entry is a few kilobytes; reading stops here so a huge or endless file can't hold the interface.
constexpr qint64 longestEntry = 256 * 1024;
/// An icon file is read only up to this size, and decoded only up to these dimensions.
constexpr qint64 largestIconFile = 4 * 1024 * 1024;
constexpr int largestIconSide = 1024;
/// Names longer than this are cut: a row never shows more.
constexpr qsizetype longestName = 256;

/// The value's escapes (\s \n \t \r \\) undone, then every line break or control character as one space.
QString plainValue(const QString& raw)
{
    QString value;
    value.reserve(std::min(raw.size(), longestName));
    // The limit counts characters kept, not characters read, so long runs of blanks do not use it
    // up.
    for (qsizetype i = 0; i < raw.size() && value.size() < longestName; ++i) {
        QChar c = raw.at(i);
        if (c == QLatin1Char('\\') && i + 1 < raw.size()) {
            // The ++i consumes the escaped character too. A lone backslash at the end of the value
            // has no partner and is kept as it is.
            const QChar next = raw.at(++i);
            c = next == QLatin1Char('\\') ? next : QChar(QLatin1Char(' '));
        }
        const auto category = c.category();
        // Format characters are invisible, and some reverse the direction of the text around them,
        // so they become spaces as well.
        if (c.isSpace() || category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph || category == QChar::Other_Format)
            c = QLatin1Char(' ');
        // Collapses runs and drops leading blanks: "A\n\n B" in the file becomes "A B". At most
        // one trailing space is left for trimmed() to remove.
        if (c == QLatin1Char(' ') && (value.isEmpty() || value.endsWith(QLatin1Char(' '))))
            continue;
        value.append(c);
    }
    return value.trimmed();
}

QStringList applicationsFolders()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

} // namespace

QString ApplicationEntry::idOfPath(const QString& path)
{
    QString name = QFileInfo(path).fileName();
    // The 8 is the length of ".desktop". find() appends the same suffix, so an id from here leads
    // back to a file of that name.
    if (name.endsWith(QLatin1String(".desktop")))
        name.chop(8);
    return name;
}

QString ApplicationEntry::applicationsFolder()
{
    QStringList folders = applicationsFolders();
    // Prefers an existing folder outside the home directory; failing that, the first standard
    // location, whether or not it exists.
    for (const QString& folder : folders) {
        if (QFileInfo(folder).isDir() && !folder.startsWith(QDir::homePath()))
            return folder;
    }
    return folders.isEmpty() ? QDir::homePath() : folders.constFirst();
}

std::optional<ApplicationEntry> ApplicationEntry::read(const QString& path, const QString& language)
{
    const QFileInfo info(path);
    // A device, a pipe or a folder would block or mean nothing.
    if (!info.isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(longestEntry);
    // A NUL byte means this is not a text file.
    if (bytes.contains('\0'))
        return std::nullopt;

    // "it_IT.UTF-8@euro" is cut to "it_IT" here and to "it" below, so the keys looked for are
    // "Name[it_IT]" and "Name[it]".
    const QString country = language.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    const QString bare = country.section(QLatin1Char('_'), 0, 0);
    const QString countryKey = QStringLiteral("Name[%1]").arg(country);
    const QString bareKey = QStringLiteral("Name[%1]").arg(bare);

    bool inMainGroup = false;
    bool sawMainGroup = false;
    bool isApplication = false;
    QString name, countryName, bareName, icon;
    for (const QByteArray& rawLine : bytes.split('\n')) {
        // Trimming also removes the carriage return of files with CRLF line ends.
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Only the first group is the entry itself; actions and extensions follow it.
            if (sawMainGroup)
                break;
            if (line != QLatin1String("[Desktop Entry]"))
                return std::nullopt;
            inMainGroup = sawMainGroup = true;
            continue;
        }
        // A key ahead of any group header means the file is not a desktop entry.
        if (!inMainGroup)
            return std::nullopt;
        // Splits at the first equals sign, so a value may contain more of them. Lines without one,
        // or with nothing before it, are skipped.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Type"))
            isApplication = value == QLatin1String("Application");
        else if (key == QLatin1String("Name"))
            name = plainValue(value);
        else if (!country.isEmpty() && key == countryKey)
            countryName = plainValue(value);
        else if (!bare.isEmpty() && key == bareKey)
            bareName = plainValue(value);
        else if (key == QLatin1String("Icon"))
            icon = plainValue(value);
    }
    // Also rejects a file with no Type key at all, since the flag starts out false.
    if (!isApplication)
        return std::nullopt;
    ApplicationEntry entry;
    entry.id = idOfPath(path);
    entry.path = info.absoluteFilePath();
    // The most specific translation wins: for "it_IT", first "Name[it_IT]", then "Name[it]", then
    // the plain "Name".
    entry.name = !countryName.isEmpty() ? countryName : !bareName.isEmpty() ? bareName : name;
    entry.iconName = icon;
    return entry;
}

std::optional<ApplicationEntry> ApplicationEntry::find(const QString& id, const QString& language)
{
    // An id is a file name: anything that could step into another folder names no entry.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.startsWith(QLatin1Char('.')))
        return std::nullopt;
    for (const QString& folder : applicationsFolders()) {
        const QString path = folder + QLatin1Char('/') + id + QLatin1String(".desktop");
        // The first folder holding the file decides: if read() rejects that file, later folders
        // are not tried.
        if (QFileInfo::exists(path))
            return read(path, language);
    }
    return std::nullopt;
}

QIcon ApplicationEntry::genericIcon(const QIcon& fallback)
{
    const QIcon themed = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (!themed.isNull())
        return themed;
    return fallback.isNull() ? QIcon(QStringLiteral(":/icons/menu/app.svg")) : fallback;
}

QIcon ApplicationEntry::iconOf(const std::optional<ApplicationEntry>& entry, const QIcon& givenGeneric)
{
    const auto generic = [&givenGeneric] { return givenGeneric.isNull() ? genericIcon() : givenGeneric; };
    if (!entry || entry->iconName.isEmpty())
        return generic();
    // Anything but an absolute path is taken as a theme icon name and never opened as a file from
    // here.
    if (!QDir::isAbsolutePath(entry->iconName)) {
        const QIcon themed = QIcon::fromTheme(entry->iconName);
        return themed.isNull() ? generic() : themed;
    }
    const QFileInfo info(entry->iconName);
    if (!info.isFile() || info.size() > largestIconFile)
        return generic();
    QImageReader reader(entry->iconName);
    // Asked before decoding, so a small file that claims huge dimensions is refused before its
    // pixels take up memory. A format that cannot tell its size in advance gets the generic icon.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > largestIconSide || size.height() > largestIconSide)
        return generic();
    const QImage image = reader.read();
    // A file that passes the size checks can still fail to decode, which gives a null image.
    return image.isNull() ? generic() : QIcon(QPixmap::fromImage(image));
}

} // namespace Workspace
