#pragma once

#include "ZevizuZur/TextLayout.h"

#include <QPointF>
#include <QRectF>

/// The badge of a counter: its disc, its laid-out number and where the number's baseline starts so that the
/// visible glyphs sit centred on the disc.
struct CounterLayout {
    QRectF disc;
    TextLayout::Line line;
    QPointF textOrigin;

    /// The disc is round(1.6 × fontSize) across; a number wider than 0.72 of that is set smaller to fit.
    static CounterLayout make(const QPointF& center, qint64 number, double fontSize);
    /// The same layout with the middle of the number's glyphs, from their baseline origin, already known (`glyphsMiddle`
    /// of the same number and size): the glyph outlines, the costly part, are not made again.
    static CounterLayout make(const QPointF& center, qint64 number, double fontSize, const QPointF& glyphsMiddle);
    /// The middle of the glyph outlines of the number as `make` sets it, from their baseline origin.
    static QPointF glyphsMiddle(qint64 number, double fontSize);
    /// The disc alone, without laying out the number: what bounds and hit tests need.
    static QRectF discAround(const QPointF& center, double fontSize);
};
