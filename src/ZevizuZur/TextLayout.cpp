#include "ZevizuZur/TextLayout.h"

#include "ZevizuZur/RecentlyUsed.h"

#include <QRawFont>
#include <QTextLayout>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

/// `text` shaped in `font`, without the thread's kept lines.
TextLayout::Line laidOutLine(const QString& text, const EditorFont& font)
{
    TextLayout::Line line;
    line.text = text;
    line.scale = font.factor();

    QTextLayout layout(text, font.referenceFont());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    layout.endLayout();
    if (!textLine.isValid())
        return line;

    line.width = textLine.horizontalAdvance() * line.scale;
    // QTextLayout puts the baseline at the line's ascent; the runs are kept relative to the baseline instead.
    const double baseline = textLine.ascent();
    for (QGlyphRun run : layout.glyphRuns()) {
        QList<QPointF> positions = run.positions();
        for (QPointF& position : positions)
            position.ry() -= baseline;
        run.setPositions(positions);
        run.setBoundingRect(run.boundingRect().translated(0, -baseline));
        line.referenceRuns.append(run);
    }
    return line;
}

} // namespace

TextLayout::Line TextLayout::Line::make(const QString& text, const EditorFont& font)
{
    // Shaping is the costly part of drawing a text, and the same lines are laid out again and again: by every band
    // of a render and every repaint of the canvas. Each thread keeps the lines it laid out last (their glyphs belong
    // to its fonts).
    thread_local RecentlyUsed<std::tuple<QString, double, QFont>, Line, 64> kept;
    return kept.get({ text, font.size(), font.referenceFont() }, [&] { return laidOutLine(text, font); });
}

namespace {

/// `reference` at `pixelSize`, kept per thread. A resized font is a new font engine with an empty glyph cache, so
/// one made for each drawing would rasterise (and hint) every glyph again each time; kept, a thread rasterises a
/// glyph at a size once. Fonts are not shared between threads, hence one cache per thread.
QRawFont resized(const QRawFont& reference, double pixelSize)
{
    // A handful of sizes are in use at a time; the oldest go first past this.
    thread_local RecentlyUsed<std::pair<QRawFont, double>, QRawFont, 48> kept;
    return kept.get({ reference, pixelSize }, [&] {
        QRawFont font = reference;
        font.setPixelSize(pixelSize);
        return font;
    });
}

} // namespace

QList<QGlyphRun> TextLayout::Line::glyphRuns() const
{
    QList<QGlyphRun> runs;
    if (!(scale > 0))
        return runs;
    for (QGlyphRun run : referenceRuns) {
        const QRawFont reference = run.rawFont();
        run.setRawFont(resized(reference, reference.pixelSize() * scale));
        QList<QPointF> positions = run.positions();
        for (QPointF& position : positions)
            position *= scale;
        run.setPositions(positions);
        const QRectF box = run.boundingRect();
        run.setBoundingRect(QRectF(box.topLeft() * scale, box.size() * scale));
        runs.append(run);
    }
    return runs;
}

QPainterPath TextLayout::Line::outline() const
{
    QPainterPath path;
    for (const QGlyphRun& run : referenceRuns) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
            path.addPath(font.pathForGlyph(glyphs.at(i)).translated(positions.at(i)));
    }
    return QTransform::fromScale(scale, scale).map(path);
}

QStringList TextLayout::splitLines(const QString& text)
{
    QString unified = text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines;
    QString current;
    for (const QChar c : unified) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029)) {
            lines.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    lines.append(current);
    return lines;
}

TextLayout TextLayout::make(const QString& text, double fontSize)
{
    // Texts are measured again and again (bounds, hit tests, every band of a render, every repaint) and a layout
    // allocates as it is made: each thread keeps the texts it laid out last.
    thread_local RecentlyUsed<std::tuple<QString, double, QFont>, TextLayout, 64> kept;
    const EditorFont font = EditorFont::bold(fontSize);
    return kept.get({ text, fontSize, font.referenceFont() }, [&] { return laidOut(text, font); });
}

TextLayout TextLayout::laidOut(const QString& text, const EditorFont& font)
{
    TextLayout layout;
    layout.font = font;
    const double ascent = layout.font.ascent();
    const double descent = layout.font.descent();
    const double leading = layout.font.leading();
    layout.lineHeight = std::ceil(ascent + descent + leading);
    // Ties to even, unlike the app's other roundings.
    layout.baselineOffset = std::nearbyint(std::ceil(ascent + descent + leading) - descent);

    double widest = 0;
    for (const QString& lineText : splitLines(text)) {
        Line line = Line::make(lineText, layout.font);
        widest = std::max(widest, line.width);
        layout.lines.append(std::move(line));
    }
    layout.width = std::ceil(widest);
    layout.height = layout.lineHeight * double(layout.lines.size());
    return layout;
}
