#pragma once

#include "ZevizuZur/AnnotationDocument.h"
#include "ZevizuZur/BackgroundFill.h"
#include "ZevizuZur/BackgroundLayout.h"
#include "ZevizuZur/RedactionImages.h"

#include <QImage>
#include <QPainter>
#include <QUuid>

#include <optional>

/// Whether `image` has an alpha channel; images whose fourth component is only padding have none.
bool imageHasAlpha(const QImage& image);

/// Flattens a document and its original image into the final image: the original, pixelated and blurred areas,
/// highlighter strokes, the other marks, the crop and, with a background, the composition onto its canvas with
/// rounded corners and a drop shadow. Everything is in document units (pixels of the original, y down). The
/// canvas draws the annotations live with the same functions.
namespace DocumentRenderer {

/// The final image, or none when a bitmap cannot be made (or a background canvas would pass
/// `Bitmap::maximumPixels`).
std::optional<QImage> render(const AnnotationDocument& document, const QImage& original);
/// The original with all annotations and the crop, without the background.
std::optional<QImage> renderAnnotated(const AnnotationDocument& document, const QImage& original);

/// Draws every annotation in drawing order. `holdsImage`: the painter's device already shows the original (the
/// renderer); otherwise (the canvas, whose image lies in a view underneath) the image is drawn under the
/// highlights' areas first, so that they darken it. The text whose id is `editing` has its glyphs left out.
void drawAnnotations(const AnnotationDocument& document, RedactionImages& images, bool holdsImage,
    const std::optional<QUuid>& editing, QPainter& painter);
/// Draws one rectangle, ellipse, line, arrow, text or counter. A colour with alpha below 1 is applied to the mark
/// as a whole, so its overlapping parts (a label box and its glyphs, a counter's disc and number) do not show
/// through one another.
void drawMark(const Annotation& annotation, bool isEditing, QPainter& painter);
/// Fills the canvas (0, 0, layout width, layout height) and draws the content's shadow under the content's place,
/// its blur and offset multiplied by `shadowScale`.
void drawBackground(const BackgroundFill& fill, const BackgroundLayout& layout, QPainter& painter, double shadowScale);
/// The fill and shadow alone, scaled down so that the longer side is at most `maximumSide` pixels, in the colour
/// space and depth of `image`.
std::optional<QImage> renderBackground(
    const BackgroundFill& fill, const BackgroundLayout& layout, const QImage& image, int maximumSide);

} // namespace DocumentRenderer
