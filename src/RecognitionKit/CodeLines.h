#pragma once

#include "RecognitionKit/GrayBitmap.h"

#include "Platform/Vision/VisionEngine.h"

#include <QString>

#include <optional>
#include <vector>

/// Lines set in a monospaced font, read as code has them. The engine reads a line as prose: it decides the spaces
/// from the gaps between its words, so an underscore on its own looks like a gap (`keep _settings`, `file name`),
/// and it prefers typographic quotes and the letter O. In a monospaced line every character sits in a cell of one
/// width, so the cells tell where the spaces are, and the shape of a mark in its cell tells a backtick from a quote.
namespace RecognitionKit::CodeLines {

/// The cells of a monospaced line: cell k spans from `origin` + k × `pitch` to `origin` + (k + 1) × `pitch`.
struct CellGrid {
    double origin = 0;
    double pitch = 0;
    /// The share of the line's characters whose boxes lie in their cells.
    double share = 0;

    /// The cell in which a character's box lies (by its middle).
    int cellOf(const QRectF& box) const;
};

/// The shapes of the small letter l and the digit one as a page draws them (the dark pixels of each row, top down),
/// taken where the engine's reading is sure: an l between letters, a one beside a digit.
struct GlyphShapes {
    std::vector<std::vector<int>> letterL;
    std::vector<std::vector<int>> one;

    /// Whether the glyph with this profile is the page's l rather than its one; none when the page shows too few
    /// of either to tell.
    std::optional<bool> isLetterL(const std::vector<int>& profile) const;
};

/// The shapes of the l and the one on the page whose lines have these characters (boxes in pixels of `page`).
GlyphShapes glyphShapes(const std::vector<std::vector<Vision::CharacterObservation>>& lines, const GrayBitmap& page);

/// The cells of the line whose characters have these boxes (left to right), when their advances are equal; none for
/// a line set in a proportional font or too short to tell.
std::optional<CellGrid> cellGrid(const std::vector<QRectF>& boxes);
/// The cells of width `pitch` that the characters with these boxes sit in, if every one of them does.
std::optional<CellGrid> cellGrid(const std::vector<QRectF>& boxes, double pitch);

/// The line read cell by cell, as code has it, when its characters (boxes in pixels of `page`) sit in cells of one
/// width and the engine's word breaks fall on empty cells; none otherwise, and the engine's reading `engineText`
/// stands. `page` is the image the engine read, dark ink on a light ground. A line too short to tell is read in
/// cells of `pagePitch`, the pitch of the page's other monospaced lines, when it has one and fits it. A one that
/// stands alone is told from an l by the page's `shapes` of both, when given.
std::optional<QString> cellReading(const std::vector<Vision::CharacterObservation>& characters,
    const QString& engineText, const GrayBitmap& page, std::optional<double> pagePitch = std::nullopt,
    const GlyphShapes* shapes = nullptr);

/// The text with what the engine makes of a zero (the letter O, an at sign, ® or ©) read as the digit 0 where it
/// stands inside a number or a prefixed literal (`1O24`, `Ox1F`, `@x0A`, `®.5`, `@b101`, `%@2d`), and an l among
/// hexadecimal digits as the digit 1 (`OxlF`); words and the o of an octal literal (`0o17`) keep their letters.
QString withDigitZeros(const QString& text);

} // namespace RecognitionKit::CodeLines
