/*
 * Builds single annotations and whole documents from bare geometry. The shape helpers go through
 * make(), which adds a fresh random id and a style, and document() wraps the results. Two calls
 * with equal arguments therefore differ in id, so a test that compares must keep the object it
 * made.
 */
#pragma once

// Small documents and annotations for the editor model's and the canvas's tests.

#include "ZevizuZur/AnnotationDocument.h"

#include <QUuid>

namespace EditorTestDocuments {

inline const AnnotationColor red { 1, 0, 0, 1 };
inline const AnnotationColor blue { 0, 0, 1, 1 };

inline Annotation make(AnnotationShape shape, double lineWidth = 4, AnnotationColor color = red)
{
    return Annotation { QUuid::createUuid(), std::move(shape), AnnotationStyle { color, lineWidth } };
}

inline Annotation rectangle(const QRectF& rect, double lineWidth = 4) { return make(AnnotationShape::rectangle(rect), lineWidth); }
inline Annotation ellipse(const QRectF& rect, double lineWidth = 4) { return make(AnnotationShape::ellipse(rect), lineWidth); }
inline Annotation arrow(const QPointF& from, const QPointF& to, double lineWidth = 4)
{
    return make(AnnotationShape::arrow(from, to), lineWidth);
}
inline Annotation text(const QPointF& origin, const QString& string, double fontSize = 20)
{
    return make(AnnotationShape::text(TextContent { origin, string, fontSize, TextStyle::plain }), 4, blue);
}
inline Annotation counter(const QPointF& center, qint64 number, double fontSize = 20)
{
    return make(AnnotationShape::counter(center, number, fontSize), 4, blue);
}
inline Annotation highlight(const QList<QPointF>& points, double lineWidth = 20)
{
    return make(AnnotationShape::highlight(points), lineWidth, AnnotationColor { 1, 1, 0, 1 });
}
// Passes line width 0 and leaves the colour at make()'s default red.
inline Annotation blur(const QRectF& rect) { return make(AnnotationShape::blur(rect), 0); }

/// A document over an image of `size` at `scale` holding `annotations`.
inline AnnotationDocument document(QList<Annotation> annotations = {}, QSizeF size = { 1000, 800 }, double scale = 1)
{
    // Called without arguments this gives an empty document of 1000 by 800 at scale 1. The list is
    // taken by value so that it can be moved in.
    return AnnotationDocument(size, scale, std::nullopt, std::move(annotations));
}

} // namespace EditorTestDocuments
