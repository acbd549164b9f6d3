#include "ZevizuZur/EditorWindow/EditorSymbols.h"

#include "CoreKit/SymbolImages.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace {

QByteArray symbolFile(const QString& name)
{
    static QHash<QString, QByteArray> cache;
    if (const auto found = cache.constFind(name); found != cache.constEnd())
        return *found;
    QFile file(QStringLiteral(":/icons/editor/%1.svg").arg(name));
    const QByteArray svg = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    cache.insert(name, svg);
    return svg;
}

QPixmap drawEditorSymbol(const QByteArray& svg, const QColor& color, qreal ratio)
{
    // The drawings are black strokes and fills; they are recoloured whole, keeping the colour's opacity.
    QByteArray coloured = svg;
    coloured.replace("#000", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(coloured);
    const int side = qRound(16 * ratio);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    return SymbolImages::unpainted(pixmap);
}

QPixmap editorSymbolPixmap(const QString& name, const QByteArray& svg, const QColor& color, qreal ratio)
{
    // Every editor window shows the same few dozen symbols: each drawing is made once and kept in Qt's pixmap
    // cache, which lets it go when the cache is full or the app ends.
    const QString key = QStringLiteral("EditorSymbols/%1/%2/%3").arg(name, color.name(QColor::HexArgb)).arg(ratio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = drawEditorSymbol(svg, color, ratio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

namespace EditorSymbols {

QIcon icon(const QString& name, const QColor& color)
{
    return icon(name, color, QColor());
}

QIcon icon(const QString& name, const QColor& color, const QColor& disabled)
{
    const QByteArray svg = symbolFile(name);
    if (svg.isEmpty())
        return {};
    QIcon result;
    for (qreal ratio : { 1.0, 2.0 }) {
        result.addPixmap(editorSymbolPixmap(name, svg, color, ratio), QIcon::Normal);
        if (disabled.isValid())
            result.addPixmap(editorSymbolPixmap(name, svg, disabled, ratio), QIcon::Disabled);
    }
    return result;
}

} // namespace EditorSymbols
