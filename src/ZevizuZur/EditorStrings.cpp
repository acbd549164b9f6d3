/*
 * Builds the spoken label and size of an annotation from the words handed in by the app. Both
 * functions choose by the shape's kind and leave the wording to the closures in `canvas`, any of
 * which may be unset: a text then falls back to its tool's name, a counter to an empty string, and
 * a size to none.
 */
#include "ZevizuZur/EditorStrings.h"

#include "CoreKit/Numbers.h"
#include "ZevizuZur/Annotation.h"

#include <cmath>

namespace {

QString toolName(const EditorStrings& strings, EditorTool tool)
{
    // A tool missing from the table gives an empty string, since `QHash::value` returns a
    // default-constructed value.
    return strings.tools.value(tool);
}

} // namespace

QString EditorStrings::annotationLabel(const EditorStrings& strings, const Annotation& annotation)
{
    switch (annotation.shape.kind()) {
    case AnnotationShape::Kind::rectangle:
        return toolName(strings, EditorTool::rectangle);
    case AnnotationShape::Kind::ellipse:
        return toolName(strings, EditorTool::ellipse);
    case AnnotationShape::Kind::line:
        return toolName(strings, EditorTool::line);
    case AnnotationShape::Kind::arrow:
        return toolName(strings, EditorTool::arrow);
    case AnnotationShape::Kind::text: {
        // Trimmed first, so a text of spaces alone is labelled by its tool's name, and the closure
        // gets no surrounding whitespace.
        const QString trimmed = annotation.shape.text()->string.trimmed();
        if (trimmed.isEmpty() || !strings.canvas.text)
            return toolName(strings, EditorTool::text);
        return strings.canvas.text(trimmed);
    }
    case AnnotationShape::Kind::counter:
        return strings.canvas.counter ? strings.canvas.counter(annotation.shape.counter()->number) : QString();
    case AnnotationShape::Kind::highlight:
        return toolName(strings, EditorTool::highlight);
    case AnnotationShape::Kind::pixelate:
        return toolName(strings, EditorTool::pixelate);
    case AnnotationShape::Kind::blur:
        return toolName(strings, EditorTool::blur);
    }
    return {};
}

std::optional<QString> EditorStrings::annotationSize(const EditorStrings& strings, const Annotation& annotation)
{
    if (!strings.canvas.size)
        return std::nullopt;
    QRectF bounds = annotation.shape.bounds();
    const AnnotationShape::Kind kind = annotation.shape.kind();
    if (kind == AnnotationShape::Kind::line || kind == AnnotationShape::Kind::arrow
        || kind == AnnotationShape::Kind::highlight) {
        // Half the stroke lies on each side of the path: bounds of 100 by 0 with a line width of 4
        // become 104 by 4, so a level line still has a height.
        const double grow = annotation.style.lineWidth / 2;
        bounds.adjust(-grow, -grow, grow, grow);
    }
    const double width = Numbers::roundHalfAway(bounds.width());
    const double height = Numbers::roundHalfAway(bounds.height());
    // A damaged document may hold sizes beyond any whole number: such a size has no text.
    constexpr double limit = 9.2e18;
    // Checked before the casts, because converting a double outside the range of `qint64` is
    // undefined behaviour; the limit sits just below 2^63. NaN needs the finiteness test, as it
    // compares false with any limit.
    if (!std::isfinite(width) || !std::isfinite(height) || std::fabs(width) >= limit || std::fabs(height) >= limit)
        return std::nullopt;
    return strings.canvas.size(qint64(width), qint64(height));
}
