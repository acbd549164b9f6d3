#include "ZevizuZur/CounterLayout.h"

#include "CoreKit/Numbers.h"

CounterLayout CounterLayout::make(const QPointF& center, qint64 number, double fontSize)
{
    const QString text = QString::number(number);
    const QRectF disc = discAround(center, fontSize);
    const double widest = 0.72 * disc.width();

    TextLayout::Line line = TextLayout::Line::make(text, EditorFont::bold(fontSize));
    if (line.width > widest)
        line = TextLayout::Line::make(text, EditorFont::bold(fontSize * widest / line.width));

    CounterLayout layout;
    layout.disc = disc;
    // The outline is y-down from the baseline, so the glyphs' middle lies midY below the baseline origin.
    const QRectF glyphs = line.outline().boundingRect();
    layout.textOrigin = QPointF(center.x() - glyphs.center().x(), center.y() - glyphs.center().y());
    layout.line = std::move(line);
    return layout;
}

QRectF CounterLayout::discAround(const QPointF& center, double fontSize)
{
    const double diameter = Numbers::roundHalfAway(1.6 * fontSize);
    return QRectF(center.x() - diameter / 2, center.y() - diameter / 2, diameter, diameter);
}
