#pragma once

#include "ZevizuZur/EditorFont.h"

#include <QGlyphRun>
#include <QList>
#include <QPainterPath>
#include <QString>

/// The laid-out text of a text annotation, in document units. Line i has its baseline at
/// (origin.x, origin.y + i × lineHeight + baselineOffset).
struct TextLayout {
    /// One laid-out line of text.
    struct Line {
        QString text;
        /// The typographic width, trailing spaces included.
        double width = 0;
        /// The glyphs at the reference size, positioned from the baseline origin; `scale` maps them to the line's size.
        QList<QGlyphRun> referenceRuns;
        double scale = 0;

        /// Lays out one line (no breaks) in `font`.
        static Line make(const QString& text, const EditorFont& font);
        /// The glyphs at the line's size, positioned from the baseline origin. They carry no colour: drawn with
        /// QPainter::drawGlyphRun they take the painter's pen colour.
        QList<QGlyphRun> glyphRuns() const;
        /// The glyph outlines from the baseline origin, y down; exact at any size.
        QPainterPath outline() const;
    };

    EditorFont font = EditorFont::bold(0);
    QList<Line> lines;
    double lineHeight = 0;
    /// From the top of a line's box down to its baseline.
    double baselineOffset = 0;
    double width = 0;
    double height = 0;

    /// Splits at line feeds, carriage returns (a CR LF pair counts once), U+2028 and U+2029, keeping empty lines
    /// (the empty text is one empty line), and lays each out in the editor font at `fontSize`.
    static TextLayout make(const QString& text, double fontSize);
    /// The texts of the lines `make` lays out.
    static QStringList splitLines(const QString& text);

private:
    static TextLayout laidOut(const QString& text, const EditorFont& font);
};
