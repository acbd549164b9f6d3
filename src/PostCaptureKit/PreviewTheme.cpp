/*
 * Resolves theme colours for a widget and tints SVG icons. Accent, surface and the colour on the
 * accent pass through one light-or-dark test of the palette, which also picks the black or white
 * that outlines are built from; navy and cream ignore the widget. Nothing is cached, so a caller
 * asks again after a palette change.
 */
#include "PostCaptureKit/PreviewTheme.h"

#include "CoreKit/SymbolImages.h"
#include "CoreKit/ZelvixTheme.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>
#include <QWidget>

namespace PreviewTheme {

bool isDark(const QWidget* widget)
{
    const QPalette palette = widget ? widget->palette() : QGuiApplication::palette();
    // Lightness runs from 0 to 255: a grey of 127 counts as dark, 128 as light.
    return palette.color(QPalette::Window).lightness() < 128;
}

namespace {

ZelvixTheme::Appearance appearance(const QWidget* widget)
{
    return isDark(widget) ? ZelvixTheme::Appearance::dark : ZelvixTheme::Appearance::light;
}

} // namespace

QColor accent(const QWidget* widget)
{
    return ZelvixTheme::accent().resolved(appearance(widget));
}

QColor surface(const QWidget* widget)
{
    return ZelvixTheme::surface().resolved(appearance(widget));
}

QColor onAccent(const QWidget* widget)
{
    return ZelvixTheme::onAccent().resolved(appearance(widget));
}

QColor primary(const QWidget* widget)
{
    return isDark(widget) ? QColor(Qt::white) : QColor(Qt::black);
}

QColor outline(const QWidget* widget)
{
    QColor line = primary(widget);
    line.setAlphaF(increasedContrast() ? 0.6 : 0.12);
    return line;
}

QColor navy()
{
    return ZelvixTheme::navy();
}

QColor cream()
{
    return ZelvixTheme::cream();
}

QPixmap icon(const QString& name, const QColor& color, int size, double devicePixelRatio)
{
    // At least one pixel, since a painter cannot open on a null pixmap; size 16 at ratio 1.25
    // gives 20.
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(name));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    // Keeps the alpha drawn so far and replaces its colour, so the SVG's own colours don't matter.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    painter.end();
    // Set after painting, so that the drawing above works in raw pixels.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return SymbolImages::unpainted(pixmap);
}

bool increasedContrast()
{
    const QString style = qEnvironmentVariable("GTK_THEME");
    return style.contains(QLatin1String("HighContrast"), Qt::CaseInsensitive);
}

} // namespace PreviewTheme
