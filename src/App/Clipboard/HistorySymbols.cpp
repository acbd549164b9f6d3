#include "App/Clipboard/HistorySymbols.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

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

QPixmap pixmap(const QString& name, const QColor& color, int size, qreal ratio)
{
    // Rows repaint often: one drawing per name, colour and size.
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name, color.name(QColor::HexArgb)).arg(size).arg(ratio);
    if (const auto found = cache.constFind(key); found != cache.cend())
        return *found;
    QFile file(QStringLiteral(":/icons/menu/%1.svg").arg(name));
    if (name.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    QSvgRenderer renderer(file.readAll());
    if (!renderer.isValid())
        return {};
    const int pixels = qMax(1, qRound(size * ratio));
    QPixmap image(pixels, pixels);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    image.setDevicePixelRatio(ratio);
    cache.insert(key, image);
    return image;
}

} // namespace HistorySymbols

#include "ClipboardKit/ClipboardEntry.h"

#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>

namespace HistoryFileIcon {

namespace {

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
    if (icon.isNull())
        return std::nullopt;
    return icon;
}

} // namespace HistoryFileIcon
