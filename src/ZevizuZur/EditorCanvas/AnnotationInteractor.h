#pragma once

#include "ZevizuZur/Annotation.h"
#include "ZevizuZur/EditorTool.h"
#include "ZevizuZur/Handle.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

class EditorModel;

/// What the pointer and the keys do on the annotation layer, without any widget: presses, drags and releases in
/// document units are resolved against the model (text being edited, crop, handles, annotations, empty space),
/// and every change goes through the model, one drag being one interaction and so one undo step. The view turns
/// its events into these calls and paints what the model holds.
///
/// Hit radii, tolerances and thresholds are screen points; `screenPoint` says how many document units one screen
/// point is at the current magnification, so they stay the same on screen however far the canvas is zoomed.
class AnnotationInteractor {
public:
    /// The interaction in progress, from a press that starts one to its release.
    struct Create {
        QUuid id;
        QPointF start;
        /// Whether the new shape is already in the document (once it is no longer too small).
        bool added = false;
    };
    struct Move {
        QUuid id;
        /// The pointer position already applied.
        QPointF last;
        /// A release without movement starts editing this text.
        bool clickEdits = false;
    };
    struct Resize {
        QUuid id;
        Handle handle;
    };
    /// Moving a counter this press has just added.
    struct Place {
        QUuid id;
        QPointF last;
    };
    /// Drawing a highlight through the stored points.
    struct Stroke {
        QUuid id;
        QList<QPointF> points;
        bool added = false;
    };
    struct CropNew {
        QPointF start;
        /// The document's crop at the press.
        std::optional<QRectF> before;
    };
    struct CropMove {
        QPointF origin;
        QRectF start;
        std::optional<QRectF> before;
    };
    struct CropResize {
        Handle handle;
        QRectF start;
        std::optional<QRectF> before;
    };
    using Drag = std::variant<Create, Move, Resize, Place, Stroke, CropNew, CropMove, CropResize>;

    /// The pointer shape over the layer, by tool.
    enum class Cursor { arrow, iBeam, crosshair, highlighter };

    /// Screen-point lengths of the interaction.
    static constexpr double handleRadius = 6.5;
    static constexpr double hitTolerance = 5;
    static constexpr double dragThreshold = 3;
    static constexpr double minimumShape = 3;
    static constexpr double strokeSpacing = 2;

    explicit AnnotationInteractor(EditorModel& model);

    EditorModel& model() const { return m_model; }

    /// Document units per screen point: the document's scale (at least 1) divided by the magnification. A value
    /// that is not a positive finite number counts as 1.
    double screenPoint() const { return m_screenPoint; }
    void setScreenPoint(double documentUnits);
    /// `points` screen points in document units.
    double sp(double points) const { return points * m_screenPoint; }

    /// The first line of a text at a font size, in document units: it centres a new text's first line on the
    /// click. The editor font's by default; tests give known metrics.
    std::function<double(double fontSize)> lineHeight;
    /// Tab (forward) and Shift-Tab (backward) outside the crop tool. Walks the annotations in drawing order and
    /// clears the selection past either end (`cycleSelectionInDrawingOrder`) until the view installs its own.
    std::function<void(bool forward)> cycleSelection;

    const std::optional<Drag>& drag() const { return m_drag; }
    const QPointF& lastPoint() const { return m_lastPoint; }
    /// Where the caret goes when in-place editing starts; none: at the end of the text. The text editor takes it
    /// and clears it.
    std::optional<QPointF> caretTarget;

    /// A press; a double click arrives as a press with `clickCount` 2.
    void pointerDown(int clickCount, const QPointF& point);
    /// A move with the button held; `constrained` while Shift is held. Called again at `lastPoint` when Shift
    /// changes mid-drag, so the constraint applies at once.
    void dragTo(bool constrained, const QPointF& point);
    /// The release.
    void endDrag();
    /// A key while the layer has the keyboard. `modifiers` is Qt's; `text` the characters the key types. Answers
    /// whether the key was handled; one that was not goes on to the window.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers, const QString& text);

    Cursor cursor() const { return cursorFor(currentTool()); }
    static Cursor cursorFor(EditorTool tool);

    /// The first handle, in list order, within the handle radius of `point`.
    std::optional<Handle> handleAt(const QList<std::pair<Handle, QPointF>>& handles, const QPointF& point) const;
    /// The topmost annotation under `point`: highlights only with the select tool, redactions only near their
    /// edge unless the tool is select.
    std::optional<Annotation> annotationAt(const QPointF& point) const;

    /// The least Tab: the next (or previous) annotation in drawing order, the first (or last) without a selection,
    /// and no selection past either end.
    void cycleSelectionInDrawingOrder(bool forward);

    /// Whether a drag that makes something new (a shape, a counter, a highlight) is in progress: the selection is
    /// not drawn meanwhile.
    bool isMakingSomething() const;

private:
    EditorTool currentTool() const;
    void beginCropDrag(const QPointF& point);
    void clampAndSetCrop(const QRectF& rect);

    EditorModel& m_model;
    double m_screenPoint = 1;
    std::optional<Drag> m_drag;
    QPointF m_lastPoint;
};
