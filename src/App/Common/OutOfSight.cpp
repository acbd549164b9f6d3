#include "App/Common/OutOfSight.h"

#include <QCursor>
#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QPainter>
#include <QWidget>
#include <QWindow>

namespace {

/// The platform keeps each pointer shape once loaded, for every window of the display, but loads it from the cursor
/// theme's files only when a window first shows it (a millisecond or more each, on the first frame of a window).
/// Handing the shapes to a native window that is never shown loads them now.
void loadPointerShapes(const QWidget& window)
{
    QList<Qt::CursorShape> shapes { Qt::ArrowCursor };
    const auto add = [&shapes](const QWidget& widget) {
        if (!widget.testAttribute(Qt::WA_SetCursor))
            return;
        const Qt::CursorShape shape = widget.cursor().shape();
        if (shape != Qt::BitmapCursor && !shapes.contains(shape))
            shapes.append(shape);
    };
    add(window);
    for (const QWidget* child : window.findChildren<QWidget*>())
        add(*child);
    QWindow carrier;
    carrier.setGeometry(0, 0, 1, 1);
    carrier.create();
    for (const Qt::CursorShape shape : shapes)
        carrier.setCursor(shape);
}

} // namespace

void drawOutOfSight(QWidget& window)
{
    QImage picture(window.size(), QImage::Format_ARGB32_Premultiplied);
    window.render(&picture);
    loadPointerShapes(window);
}

void startPaintThreads()
{
    // Spread over threads from 96 rows up, one part per 64 rows: 512 rows ask for as many threads as it starts. A
    // gradient down the rows is drawn a row of one colour at a time, on the calling thread: this one goes across.
    QImage strip(2, 512, QImage::Format_ARGB32_Premultiplied);
    QLinearGradient gradient(0, 0, strip.width(), 0);
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, Qt::black);
    QPainter painter(&strip);
    painter.fillRect(strip.rect(), gradient);
}
