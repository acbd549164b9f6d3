/*
 * Answers questions about a document's annotations and extent, and compares whole documents. The
 * queries leave the document untouched and return values, so changing a result has no effect on
 * the stored annotations. Drawing order is worked out from each shape's layer on every call, not
 * stored.
 */
#include "ZevizuZur/AnnotationDocument.h"

#include "ZevizuZur/Geometry.h"

#include <algorithm>
#include <limits>

AnnotationDocument::AnnotationDocument(QSizeF imageSize, double scale, std::optional<QRectF> crop,
    QList<Annotation> annotations, std::optional<Background> background)
    : imageSize(imageSize)
    , scale(scale)
    , crop(std::move(crop))
    , annotations(std::move(annotations))
    , background(std::move(background))
{
}

std::optional<Annotation> AnnotationDocument::annotationWithID(const QUuid& id) const
{
    for (const Annotation& annotation : annotations) {
        if (annotation.id == id)
            return annotation;
    }
    return std::nullopt;
}

QList<Annotation> AnnotationDocument::drawingOrder() const
{
    QList<Annotation> ordered = annotations;
    // Stability keeps document order within a layer: arrow, blur, highlight, rectangle becomes
    // blur, highlight, arrow, rectangle.
    std::stable_sort(ordered.begin(), ordered.end(),
        [](const Annotation& a, const Annotation& b) { return a.shape.layer() < b.shape.layer(); });
    return ordered;
}

qint64 AnnotationDocument::nextCounterNumber() const
{
    // Starting at 0 makes negative numbers count for nothing: -5 alone gives 1, while 1, 2 and 7
    // give 8.
    qint64 largest = 0;
    for (const Annotation& annotation : annotations) {
        if (const auto* counter = annotation.shape.counter())
            largest = std::max(largest, counter->number);
    }
    if (largest == std::numeric_limits<qint64>::max())
        return largest;
    return largest + 1;
}

QRectF AnnotationDocument::imageRect() const
{
    return QRectF(0, 0, imageSize.width(), imageSize.height());
}

QRectF AnnotationDocument::visibleRect() const
{
    // The crop is returned as stored, not intersected with the image.
    return crop ? *crop : imageRect();
}

bool operator==(const AnnotationDocument& a, const AnnotationDocument& b)
{
    if (!Geometry::equal(a.imageSize, b.imageSize) || a.scale != b.scale)
        return false;
    if (a.crop.has_value() != b.crop.has_value() || (a.crop && !Geometry::equal(*a.crop, *b.crop)))
        return false;
    // Copies share one list until either changes: then the elements need no look.
    const bool shared = a.annotations.size() == b.annotations.size()
        && a.annotations.constData() == b.annotations.constData();
    if (!shared && a.annotations != b.annotations)
        return false;
    return a.background == b.background;
}
