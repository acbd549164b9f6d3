/*
 * Renders SVG resources into pixmaps of a requested colour. pixmap draws the shape and then
 * recolours it, icon collects such pixmaps for two pixel ratios and an optional disabled state,
 * and appBadge swaps a colour in the SVG text before drawing. The cache in pixmap is a static
 * without a lock, so calls must stay on one thread, the GUI thread.
 */
#include "CoreKit/SymbolImages.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace SymbolImages {

QPixmap pixmap(const QString& name, const QColor& color, int size, qreal ratio)
{
    // Lists and menus repaint often: one drawing per name, colour and size.
    static QHash<QString, QPixmap> cache;
    // Everything the drawing depends on must be in the key, the colour's alpha included:
    // "doc.on.doc|#ff000000|16|2".
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name, color.name(QColor::HexArgb)).arg(size).arg(ratio);
    if (const auto found = cache.constFind(key); found != cache.cend())
        return *found;
    QFile file(QStringLiteral(":/icons/menu/%1.svg").arg(name));
    if (name.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    QSvgRenderer renderer(file.readAll());
    if (!renderer.isValid())
        return {};
    // Size 16 at ratio 1.5 gives 24 pixels; the lower bound of 1 avoids an empty pixmap, which
    // cannot be painted on.
    const int pixels = qMax(1, qRound(size * ratio));
    QPixmap image(pixels, pixels);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
        // SourceIn keeps the coverage already drawn and replaces its colour, so only the shape and
        // alpha of the SVG matter.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    image.setDevicePixelRatio(ratio);
    image = unpainted(image);
    cache.insert(key, image);
    return image;
}

QIcon icon(const QString& name, const QColor& color, const QColor& disabled, int size)
{
    QIcon result;
    for (const qreal ratio : { 1.0, 2.0 }) {
        const QPixmap normal = pixmap(name, color, size, ratio);
        if (normal.isNull())
            return {};
        result.addPixmap(normal);
        if (disabled.isValid())
            result.addPixmap(pixmap(name, disabled, size, ratio), QIcon::Disabled);
    }
    return result;
}

QPixmap appBadge(const QColor& color, int size, qreal ratio)
{
    QFile file(QStringLiteral(":/icons/vantorelle-tray.svg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray svg = file.readAll();
    // The match is exact and case-sensitive, so the SVG must spell its fill this way for the
    // colour to change.
    svg.replace("#2f7d6d", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    const int pixels = qMax(1, qRound(size * ratio));
    QPixmap image(pixels, pixels);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // HexRgb above carries no alpha, so the colour's transparency is applied to the whole
        // drawing here.
        painter.setOpacity(color.alphaF());
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    }
    image.setDevicePixelRatio(ratio);
    return unpainted(image);
}

QPixmap unpainted(const QPixmap& drawing)
{
    return drawing.copy();
}

QImage unpainted(const QImage& drawing)
{
    return drawing.copy();
}

} // namespace SymbolImages
