#pragma once

#include "ZevizuZur/Annotation.h"
#include "ZevizuZur/Background.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QUuid>

#include <optional>

/// The editable document of a capture, in document units (pixels of the original image, y down).
/// A plain value. Copies share the annotation list until one of them changes it, so the editor can keep whole
/// documents as undo steps, and two documents that still share it compare their annotations at once.
struct AnnotationDocument {
    /// Width and height of the original image in pixels.
    QSizeF imageSize { 0, 0 };
    /// Image pixels per point of the capture (2 on a double-density display, 1 without such information).
    double scale = 1;
    /// The part of the image that is kept; none when the document is not cropped.
    std::optional<QRectF> crop;
    /// In the order they were added; later ones lie above earlier ones of the same layer.
    QList<Annotation> annotations;
    std::optional<Background> background;

    /// The format version this build writes; documents of a higher version are refused.
    static constexpr qint64 currentVersion = 2;

    AnnotationDocument() = default;
    AnnotationDocument(QSizeF imageSize, double scale, std::optional<QRectF> crop, QList<Annotation> annotations,
        std::optional<Background> background = std::nullopt);

    /// The first annotation in document order with this id (ids read from a file need not be unique).
    std::optional<Annotation> annotationWithID(const QUuid& id) const;
    /// Redactions first, then highlights, then marks; each layer in document order.
    QList<Annotation> drawingOrder() const;
    /// One more than the largest positive counter number (1 without any); gaps are not refilled. A counter at
    /// the largest 64-bit number keeps the next one there instead of overflowing.
    qint64 nextCounterNumber() const;
    /// (0, 0, width, height).
    QRectF imageRect() const;
    /// The crop, or the whole image.
    QRectF visibleRect() const;

    /// The bytes of "document.json": pretty-printed UTF-8 JSON with sorted keys. Throws `EncodingError` when a
    /// number is NaN or infinite, rather than writing something that would not read back.
    QByteArray encodedJSON() const;
    /// The document of "document.json". Throws `DocumentError` (newer version, unknown annotation or fill) or
    /// `DecodingError` (anything else that is wrong); never yields part of a document.
    static AnnotationDocument decodeJSON(const QByteArray& bytes);
    /// The same as `decodeJSON`.
    static AnnotationDocument fromJSON(const QByteArray& bytes) { return decodeJSON(bytes); }

    /// Every field compared, numbers exactly (a NaN equals nothing); documents that still share one annotation
    /// list settle that field without looking at its elements.
    friend bool operator==(const AnnotationDocument& a, const AnnotationDocument& b);
};
