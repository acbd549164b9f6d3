#include "ZevizuZur/CounterLayout.h"

#include "CoreKit/Numbers.h"
#include "ZevizuZur/RecentlyUsed.h"

#include <tuple>

namespace {

/// The number laid out in its disc's size, set smaller when it would be too wide.
TextLayout::Line fittedNumber(qint64 number, double fontSize)
{
    const QString text = QString::number(number);
    const double widest = 0.72 * CounterLayout::discAround(QPointF(0, 0), fontSize).width();
    TextLayout::Line line = TextLayout::Line::make(text, EditorFont::bold(fontSize));
    if (line.width > widest)
        line = TextLayout::Line::make(text, EditorFont::bold(fontSize * widest / line.width));
    return line;
}

/// The outline is y-down from the baseline, so the glyphs' middle lies midY below the baseline origin.
QPointF middleOf(const TextLayout::Line& line)
{
    return line.outline().boundingRect().center();
}

CounterLayout laidOut(const QPointF& center, double fontSize, TextLayout::Line line, const QPointF& glyphsMiddle)
{
    CounterLayout layout;
    layout.disc = CounterLayout::discAround(center, fontSize);
    layout.textOrigin = QPointF(center.x() - glyphsMiddle.x(), center.y() - glyphsMiddle.y());
    layout.line = std::move(line);
    return layout;
}

} // namespace

CounterLayout CounterLayout::make(const QPointF& center, qint64 number, double fontSize)
{
    return make(center, number, fontSize, glyphsMiddle(number, fontSize));
}

CounterLayout CounterLayout::make(const QPointF& center, qint64 number, double fontSize, const QPointF& glyphsMiddle)
{
    return laidOut(center, fontSize, fittedNumber(number, fontSize), glyphsMiddle);
}

QPointF CounterLayout::glyphsMiddle(qint64 number, double fontSize)
{
    // Glyph outlines are made anew on each call, hinting included: each thread keeps the middles it found last.
    thread_local RecentlyUsed<std::tuple<qint64, double, QFont>, QPointF, 64> kept;
    return kept.get({ number, fontSize, EditorFont::bold(fontSize).referenceFont() },
        [&] { return middleOf(fittedNumber(number, fontSize)); });
}

QRectF CounterLayout::discAround(const QPointF& center, double fontSize)
{
    const double diameter = Numbers::roundHalfAway(1.6 * fontSize);
    return QRectF(center.x() - diameter / 2, center.y() - diameter / 2, diameter, diameter);
}
