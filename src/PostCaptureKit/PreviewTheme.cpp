#include "PostCaptureKit/PreviewTheme.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>
#include <QWidget>

namespace PreviewTheme {

bool isDark(const QWidget* widget)
{
    const QPalette palette = widget ? widget->palette() : QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor accent(const QWidget* widget) { return isDark(widget) ? QColor(226, 183, 127) : QColor(27, 49, 73); }

QColor surface(const QWidget* widget) { return isDark(widget) ? QColor(37, 43, 51) : QColor(245, 241, 235); }

QColor onAccent(const QWidget* widget) { return isDark(widget) ? QColor(27, 49, 73) : QColor(245, 241, 235); }

QColor primary(const QWidget* widget) { return isDark(widget) ? QColor(Qt::white) : QColor(Qt::black); }

QColor navy() { return QColor::fromRgbF(27 / 255.0, 49 / 255.0, 73 / 255.0, 0.96); }

QColor cream() { return QColor(245, 241, 235); }

QPixmap icon(const QString& name, const QColor& color, int size, double devicePixelRatio)
{
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(name));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

bool increasedContrast()
{
    const QString style = qEnvironmentVariable("GTK_THEME");
    return style.contains(QLatin1String("HighContrast"), Qt::CaseInsensitive);
}

} // namespace PreviewTheme
