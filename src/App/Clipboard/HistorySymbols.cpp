/*
 * Chooses the pictures for history rows: a symbol name by the entry's kind, and a theme icon by
 * the MIME type of its first file. iconName() and fileIcon() both start from firstFileType(), so
 * they agree on the file and its type. No result is kept here, so the answer can change once a
 * file leaves its path.
 */
#include "App/Clipboard/HistorySymbols.h"


namespace HistorySymbols {

QString name(ClipboardKind kind)
{
    switch (kind) {
    case ClipboardKind::text:
        return QStringLiteral("text.alignleft");
    case ClipboardKind::richText:
        return QStringLiteral("doc.richtext");
    case ClipboardKind::image:
        return QStringLiteral("photo");
    case ClipboardKind::files:
        return QStringLiteral("doc");
    }
    return QStringLiteral("doc");
}

} // namespace HistorySymbols

#include "ClipboardKit/ClipboardEntry.h"

#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>

namespace HistoryFileIcon {

namespace {

// Items without a file are skipped; `first` points into `entry`, so nothing is copied.
std::optional<QMimeType> firstFileType(const ClipboardEntry& entry)
{
    const ClipboardFile* first = nullptr;
    for (const ClipboardItem& item : entry.items) {
        if (item.file) {
            first = &*item.file;
            break;
        }
    }
    if (!first)
        return std::nullopt;
    const QMimeDatabase database;
    if (!first->path.isEmpty() && QFileInfo::exists(first->path))
        return database.mimeTypeForFile(first->path);
    if (first->contentType) {
        const QMimeType stored = database.mimeTypeForName(*first->contentType);
        // A stored name the MIME database doesn't know gives an invalid type, which falls through
        // to the generic one.
        if (stored.isValid())
            return stored;
    }
    return database.mimeTypeForName(QStringLiteral("application/octet-stream"));
}

} // namespace

std::optional<QString> iconName(const ClipboardEntry& entry)
{
    const std::optional<QMimeType> type = firstFileType(entry);
    if (!type)
        return std::nullopt;
    return type->iconName();
}

std::optional<QIcon> fileIcon(const ClipboardEntry& entry)
{
    const std::optional<QMimeType> type = firstFileType(entry);
    if (!type)
        return std::nullopt;
    QIcon icon = QIcon::fromTheme(type->iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type->genericIconName());
    // A theme can lack both names; the caller then gets nullopt, not a blank icon.
    if (icon.isNull())
        return std::nullopt;
    return icon;
}

} // namespace HistoryFileIcon
