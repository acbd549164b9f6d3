#pragma once

#include "ZevizuZur/AnnotationShape.h"
#include "ZevizuZur/AnnotationStyle.h"

#include <QJsonObject>
#include <QUuid>

class JsonReader;

/// One annotation of a document, identified by `id`, which is set when it is made and never changes.
struct Annotation {
    QUuid id;
    AnnotationShape shape;
    AnnotationStyle style;

    /// "id" (upper case), "style", "type" and the keys of the shape's kind.
    QJsonObject toJson() const;
    /// Throws `DocumentError::unknownAnnotation` for a "type" that names no kind, `DecodingError` otherwise.
    static Annotation fromJson(const JsonReader& json);

    friend bool operator==(const Annotation& a, const Annotation& b)
    {
        return a.id == b.id && a.shape == b.shape && a.style == b.style;
    }
};
