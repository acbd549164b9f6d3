/*
 * Turns a clipboard entry into the short texts that lists and the preview show, and maps a click's
 * modifiers to a choice. An app's name comes from its desktop entry: the file is located by id,
 * parsed strictly, and the name for the current locale picked; row texts keep the outcome in a
 * cache until it is cleared. Ages are counted here in calendar units and worded by ICU, with a
 * formatter kept for each thread. The name cache is a single table without a lock, so its users
 * must share one thread.
 */
#include "App/Clipboard/HistoryRowText.h"

#include "ClipboardKit/ClipboardEntry.h"
#include "CoreKit/AppInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace HistoryRowText {

namespace {

bool isLineBreak(char16_t c)
{
    // A carriage return and line feed count as two breaks; the empty line between them does no
    // harm, as firstLine skips blank lines.
    return c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

/// The first line that holds more than white space, its white-space runs made one space.
QString firstLine(const QString& text)
{
    qsizetype start = 0;
    // The start may equal the size, for an empty text or one that ends in a break; that last empty
    // line is looked at once, then the start passes the size and the loop ends. "\n  \n a  b\nc"
    // skips two blank lines and gives "a b".
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && !isLineBreak(text.at(end).unicode()))
            ++end;
        const QString line = text.mid(start, end - start).simplified();
        if (!line.isEmpty())
            return line;
        start = end + 1;
    }
    return {};
}

/// Larger than any real desktop entry; a bigger file is not read.
constexpr qint64 maximumDesktopEntrySize = 256 * 1024;

QHash<QString, QString>& appNameCache()
{
    // Maps a source id to its app name. An empty name records that the lookup found none.
    static QHash<QString, QString> cache;
    return cache;
}

QString withoutAppSuffix(QString name)
{
    // "Notes.app" becomes "Notes"; the case must match.
    if (name.endsWith(QLatin1String(".app")))
        name.chop(4);
    return name;
}

/// The escapes a desktop entry's string values may hold.
QString unescaped(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept; reading on would go past
        // the string.
        if (c != u'\\' || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            out.append(u' ');
            break;
        // Line breaks and tabs become spaces too, so that the name stays on one line. Any other
        // escaped character just loses its backslash: A\sB\\C gives A B\C.
        case 'n':
        case 't':
        case 'r':
            out.append(u' ');
            break;
        default:
            out.append(next);
        }
    }
    return out;
}

/// The keys to try, most specific first: lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang, then none.
QStringList localizedKeys(const QString& localeName)
{
    QString lang = localeName;
    QString modifier;
    // The parts come off from the right: modifier, encoding, then country. sr_RS.UTF-8@latin
    // leaves sr, RS and latin, and so the keys Name[sr_RS@latin], Name[sr_RS], Name[sr@latin],
    // Name[sr] and Name.
    const qsizetype at = lang.indexOf(u'@');
    if (at >= 0) {
        modifier = lang.mid(at + 1);
        lang.truncate(at);
    }
    const qsizetype dot = lang.indexOf(u'.');
    if (dot >= 0)
        lang.truncate(dot);
    QString country;
    const qsizetype underscore = lang.indexOf(u'_');
    if (underscore >= 0) {
        country = lang.mid(underscore + 1);
        lang.truncate(underscore);
    }
    QStringList keys;
    auto add = [&keys](const QString& locale) {
        const QString key = QStringLiteral("Name[%1]").arg(locale);
        if (!keys.contains(key))
            keys.append(key);
    };
    if (!lang.isEmpty()) {
        if (!country.isEmpty() && !modifier.isEmpty())
            add(lang + u'_' + country + u'@' + modifier);
        if (!country.isEmpty())
            add(lang + u'_' + country);
        if (!modifier.isEmpty())
            add(lang + u'@' + modifier);
        add(lang);
    }
    keys.append(QStringLiteral("Name"));
    return keys;
}

} // namespace

// One malformed line makes the whole file count as having no name, rather than giving a name from
// a half-understood file.
std::optional<QString> parseDesktopEntryName(const QByteArray& contents, const QString& localeName)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(contents);
    // The decoder works only when its result is turned into a QString, so the error can be asked
    // for only after that.
    if (decoder.hasError())
        return std::nullopt;
    QHash<QString, QString> values;
    bool inMainGroup = false;
    bool sawGroup = false;
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[')) {
            if (!trimmed.endsWith(u']'))
                return std::nullopt;
            const QStringView group = trimmed.mid(1, trimmed.size() - 2);
            // The main group comes first and only once.
            if (!sawGroup && group != u"Desktop Entry")
                return std::nullopt;
            if (sawGroup && group == u"Desktop Entry")
                return std::nullopt;
            // Only the first group is the main one. Later groups can hold Name keys of their own,
            // which must not replace the app's name.
            inMainGroup = !sawGroup;
            sawGroup = true;
            continue;
        }
        const qsizetype equals = trimmed.indexOf(u'=');
        // Refuses a key before the first group, a line without an equals sign and an empty key. It
        // stands before the skip below, so lines of the other groups must be well formed too.
        if (!sawGroup || equals <= 0)
            return std::nullopt;
        if (!inMainGroup)
            continue;
        const QString key = trimmed.first(equals).trimmed().toString();
        // A key given twice in the main group leaves open which value counts, so the file is
        // refused.
        if (values.contains(key))
            return std::nullopt;
        values.insert(key, trimmed.mid(equals + 1).trimmed().toString());
    }
    // For de_AT, with Name[de]=Rechner and Name=Calculator, the first key is absent and the second
    // gives "Rechner". A name that is blank once unescaped is passed over for the next, less
    // specific key.
    for (const QString& key : localizedKeys(localeName)) {
        const auto found = values.constFind(key);
        if (found == values.cend())
            continue;
        const QString name = unescaped(*found).trimmed();
        if (!name.isEmpty())
            return name;
    }
    return std::nullopt;
}

std::optional<QString> desktopEntryName(const QString& id)
{
    // A desktop-entry id is a file name, never a path: a source may be anything another app wrote.
    if (id.isEmpty() || id.contains(u'/') || id.startsWith(u'.'))
        return std::nullopt;
    const QString path
        = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id + QLatin1String(".desktop"));
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    // The read below has the same limit, so a file that grows after this check still can't bring
    // in more.
    if (file.size() > maximumDesktopEntrySize || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseDesktopEntryName(file.read(maximumDesktopEntrySize), QLocale().name());
}

std::optional<QString> sourceAppName(const ClipboardEntry& entry)
{
    // Asked before the id, so that the app's own entries get their name without a desktop entry.
    if (entry.isFromVantorelle)
        return AppInfo::displayName();
    if (!entry.sourceBundleID)
        return std::nullopt;
    const std::optional<QString> name = desktopEntryName(*entry.sourceBundleID);
    if (!name)
        return std::nullopt;
    return withoutAppSuffix(*name);
}

std::optional<QString> cachedSourceAppName(const ClipboardEntry& entry)
{
    // Neither of these cases reads the disk, and an entry without an id has no key to be cached
    // under.
    if (entry.isFromVantorelle || !entry.sourceBundleID)
        return sourceAppName(entry);
    auto& cache = appNameCache();
    auto found = cache.constFind(*entry.sourceBundleID);
    // A failed lookup is stored as an empty string, or every row of an unknown app would search
    // the disk again. An app installed later, or a changed locale, therefore shows only after the
    // cache is cleared.
    if (found == cache.cend())
        found = cache.insert(*entry.sourceBundleID, sourceAppName(entry).value_or(QString()));
    if (found->isEmpty())
        return std::nullopt;
    return *found;
}

void clearAppNameCache() { appNameCache().clear(); }

namespace {

/// The formatter of the current locale, made once per thread: making one loads the locale's data and the calendar's
/// time zone (milliseconds, and megabytes held from then on), which every row of a list paid again.
/// Null when the locale has no relative formats.
const icu::RelativeDateTimeFormatter* relativeFormatter()
{
    thread_local QString localeName;
    thread_local std::unique_ptr<icu::RelativeDateTimeFormatter> formatter;
    const QString name = QLocale().name();
    // The pointer belongs to this thread's variable and lasts until a call under another locale
    // replaces the formatter, so callers must not keep it. A failed attempt leaves null, which is
    // not taken as a result: the next call tries again.
    if (formatter && name == localeName)
        return formatter.get();
    UErrorCode status = U_ZERO_ERROR;
    auto made = std::make_unique<icu::RelativeDateTimeFormatter>(
        icu::Locale(name.toUtf8().constData()), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    localeName = name;
    formatter = U_SUCCESS(status) ? std::move(made) : nullptr;
    return formatter.get();
}

} // namespace

QString relativeTime(const QDateTime& date, const QDateTime& now)
{
    // The largest elapsed calendar unit that is not zero, as the system's relative formatter picks it.
    const bool past = date <= now;
    // Put in order, so that the counting below goes forward for a future date too; the sign is put
    // back at the end.
    const QDateTime from = past ? date : now;
    const QDateTime to = past ? now : date;
    QDateTime cursor = from;
    qint64 years = 0;
    // Stepping by calendar years and months respects leap years and month lengths, which dividing
    // seconds would not. The cap bounds the loop for an absurd date.
    while (cursor.addYears(1) <= to && years < 10000) {
        cursor = cursor.addYears(1);
        ++years;
    }
    qint64 months = 0;
    // Skipped once a full year has passed, since the years alone then decide the unit.
    while (years == 0 && cursor.addMonths(1) <= to && months < 12) {
        cursor = cursor.addMonths(1);
        ++months;
    }
    // Used only when no full year or month was found; the cursor has then not moved, and this is
    // the whole span.
    const qint64 seconds = cursor.secsTo(to);
    const qint64 days = seconds / 86400;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    qint64 amount = seconds;
    if (years > 0) {
        unit = UDAT_REL_UNIT_YEAR;
        amount = years;
    } else if (months > 0) {
        unit = UDAT_REL_UNIT_MONTH;
        // From here on each division drops the remainder: 10 days make 1 week, and 5,400 seconds
        // make 1 hour. Weeks stay below a full month.
        amount = months;
    } else if (days >= 7) {
        unit = UDAT_REL_UNIT_WEEK;
        amount = days / 7;
    } else if (days > 0) {
        unit = UDAT_REL_UNIT_DAY;
        amount = days;
    } else if (seconds >= 3600) {
        unit = UDAT_REL_UNIT_HOUR;
        amount = seconds / 3600;
    } else if (seconds >= 60) {
        unit = UDAT_REL_UNIT_MINUTE;
        amount = seconds / 60;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out;
    // A negative amount means the past. ICU prefers words to numbers where the language has them:
    // -1 day reads "yesterday" in English.
    if (const icu::RelativeDateTimeFormatter* formatter = relativeFormatter())
        formatter->format(double(past ? -amount : amount), unit, out, status);
    else
        status = U_MISSING_RESOURCE_ERROR;
    // Without relative wording for the locale, the plain date and time is shown instead.
    if (U_FAILURE(status))
        return QLocale().toString(date, QLocale::ShortFormat);
    // Both string types hold UTF-16, so the units are copied as they are; the length is passed
    // because the buffer need not end in a null.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

QString rowDetail(const ClipboardEntry& entry, const QDateTime& now)
{
    const QString time = relativeTime(entry.lastCopied.toDateTime(), now);
    // Goes through the cache, unlike the preview's detail line, because a list asks for this text
    // row by row.
    if (const std::optional<QString> name = cachedSourceAppName(entry))
        return *name + QStringLiteral(" · ") + time;
    return time;
}

HistoryChoice clickChoice(Qt::KeyboardModifiers modifiers)
{
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    // Both keys are tested first, as Alt alone would match as well. Shift alone, or any other
    // modifier, still pastes.
    if (alt && shift)
        return HistoryChoice::pastePlainText;
    if (alt)
        return HistoryChoice::copy;
    return HistoryChoice::paste;
}

QString cutToCharacters(const QString& text, int maxLength)
{
    // Fewer code units than the limit cannot be more characters.
    if (text.size() <= maxLength)
        return text;
    // Counts what a reader sees as one character, so an accent or a joined emoji is not torn from
    // its base.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype position = 0;
    while (count < maxLength) {
        const qsizetype next = finder.toNextBoundary();
        // The text ended before the limit was reached, so it has fewer characters than code units
        // and stays whole.
        if (next < 0)
            return text;
        position = next;
        ++count;
    }
    // An "e" with a combining accent followed by "a" is three code units but two characters: a
    // limit of 2 ends at position 3 and nothing is cut. "abc" becomes "ab…", with the ellipsis on
    // top of the limit, and a limit of 0 leaves only the ellipsis.
    if (position >= text.size())
        return text;
    return text.left(position) + QStringLiteral("…");
}

QString numberText(int number)
{
    // The number counts from zero: 0 gives Ctrl+1 and 8 gives Ctrl+9. Later rows get no label, as
    // the digit keys run out.
    if (number < 0 || number >= 9)
        return {};
    return QStringLiteral("Ctrl+%1").arg(number + 1);
}

QString menuTitle(const ClipboardEntry& entry, int maxLength)
{
    switch (entry.kind) {
    case ClipboardKind::text:
    case ClipboardKind::richText: {
        const QString line = firstLine(entry.text);
        if (line.isEmpty())
            return entry.kind == ClipboardKind::richText ? QCoreApplication::translate("HistoryRowText", "Formatted text") : QCoreApplication::translate("HistoryRowText", "Text");
        // The limit holds for text only; file names are returned uncut. A negative limit counts as
        // 0.
        return cutToCharacters(line, std::max(0, maxLength));
    }
    case ClipboardKind::image:
        if (!entry.pixelWidth || !entry.pixelHeight)
            return QCoreApplication::translate("HistoryRowText", "Image");
        return QCoreApplication::translate("HistoryRowText", "Image %1 × %2").arg(*entry.pixelWidth).arg(*entry.pixelHeight);
    case ClipboardKind::files: {
        QStringList names;
        // Items without a file are left out of both the name and the count: three files give
        // "a.txt +2".
        for (const ClipboardItem& item : entry.items)
            if (item.file)
                names.append(item.file->name());
        if (names.isEmpty())
            return QCoreApplication::translate("HistoryRowText", "Files");
        if (names.size() == 1)
            return names.first();
        return names.first() + QStringLiteral(" +") + QString::number(names.size() - 1);
    }
    }
    // Reached only for a kind that no case above handles.
    return QCoreApplication::translate("HistoryRowText", "Text");
}

} // namespace HistoryRowText
