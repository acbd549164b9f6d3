/*
 * Renders a window into a throwaway image, using its current size.
 */
#include "App/Shell/OutOfSight.h"

#include <QImage>
#include <QWidget>

void drawOutOfSight(QWidget& window)
{
    QImage picture(window.size(), QImage::Format_ARGB32_Premultiplied);
    window.render(&picture);
}
