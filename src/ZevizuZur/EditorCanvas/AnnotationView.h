#pragma once

#include "ZevizuZur/EditorCanvas/AnnotationInteractor.h"
#include "ZevizuZur/RedactionImages.h"

#include <QAccessible>
#include <QCursor>
#include <QGraphicsObject>
#include <QImage>
#include <QHash>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class AnnotationElement;
class CanvasTextElement;
class CanvasTextView;
class EditorCanvasView;
class EditorModel;
class ModelRefresh;
struct EditorStrings;

/// The interactive top layer of the canvas: it lies exactly over the image, in document units (its bounds are
/// the image), draws the annotations with the selection or the crop feedback, and turns the pointer and the keys
/// into `AnnotationInteractor` calls. It follows the model: after every change of the document, the selection,
/// the tool or the edited text it repaints once, sets the tool's cursor and runs its text-editing and
/// accessibility hooks.
///
/// The canvas that holds it scales it to the screen and tells it `setScreenPointSize`, the document units of one
/// screen point, so that handles, outlines and thresholds keep their size on screen at any magnification.
class AnnotationView : public QGraphicsObject {
    Q_OBJECT
public:
    using Drag = AnnotationInteractor::Drag;
    /// The menu commands the layer answers.
    enum class Command { copy, deleteSelection, other };

    AnnotationView(EditorModel* model, const QImage& image, QGraphicsItem* parent = nullptr);
    ~AnnotationView() override;

    EditorModel* model() const { return m_model; }
    AnnotationInteractor& interactor() { return m_interactor; }
    const std::optional<Drag>& drag() const { return m_interactor.drag(); }
    /// The pixelated and blurred copies of the capture, made once for the life of the layer.
    RedactionImages& redactionImages() { return m_redactionImages; }

    /// Runs the window's own copy command; set by the window.
    std::function<void()> onCopy;
    /// The editor's words, for the accessibility texts; set by the window.
    std::shared_ptr<const EditorStrings> strings;
    /// The in-place text editor while a text is being edited; a child item of this layer.
    CanvasTextView* textView = nullptr;
    /// Where the caret goes when in-place editing starts; none: at the end of the text.
    std::optional<QPointF>& caretTarget() { return m_interactor.caretTarget; }

    double screenPointSize() const { return m_interactor.screenPoint(); }
    void setScreenPointSize(double documentUnits);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    /// Everything the layer shows: the annotations (the edited text without its letters), then the crop overlay
    /// with the crop tool, else the selection unless something new is being drawn or the selection is edited.
    void drawCanvas(QPainter& painter);

    /// A key while the layer has the keyboard; answers whether it was handled.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers, const QString& text);
    /// The Copy command: the window's `onCopy`, nothing without it.
    void copy();
    /// The Delete command: removes the selected annotation as one undo step.
    void deleteSelection();
    /// Delete is enabled only with a selection; every other command always.
    bool validateCommand(Command command) const;

    /// Repaints, follows the tool's cursor, then syncs text editing and accessibility. Runs once after each
    /// change of the model's document, selection, tool or edited text.
    void refresh();
    /// Keeps the one in-place text editor in step with the model's `editingText`: made, focused and given its
    /// caret for a new edit, moved and restyled for the same one, removed when no text is edited.
    virtual void syncTextEditing();
    /// Tells assistive technology what changed since the last call: the layout (annotations added, removed or
    /// reordered), the selection, and, while a screen reader runs, one annotation added or deleted. The first
    /// call only takes the snapshot.
    virtual void updateAccessibility();
    /// Tab and Shift-Tab: the next (or previous) accessible annotation in drawing order; past either end the
    /// selection is cleared and the keyboard focus moves on from the canvas.
    virtual void cycleSelection(bool forward);

    /// What assistive technology was last told.
    struct AccessibilityState {
        /// All annotation ids in drawing order.
        QList<QUuid> order;
        std::optional<QUuid> selection;
        /// Every annotation's label; empty without `strings`.
        QHash<QUuid, QString> labels;
    };
    /// Where the layer's accessibility events go and whether a screen reader listens: Qt's accessibility by
    /// default; tests record them instead, since Qt delivers nothing without a running bridge.
    struct AccessibilityOutlet {
        std::function<bool()> isScreenReaderRunning;
        std::function<void(QAccessibleEvent*)> post;
    };
    static AccessibilityOutlet& accessibilityOutlet();
    const std::optional<AccessibilityState>& accessibilityState() const { return m_accessibilityState; }

    /// The annotations offered to assistive technology: those in drawing order whose accessibility rectangle
    /// meets the shown part of the image (the crop, unless the crop tool is active).
    QList<Annotation> accessibleAnnotations() const;
    /// One element per accessible annotation, in drawing order; an annotation keeps its element while it stays
    /// accessible.
    QList<AnnotationElement*> annotationElements();
    /// The element of the selected annotation among `annotationElements` (at most one): the canvas's selected
    /// children.
    QList<AnnotationElement*> selectedElements();
    /// The topmost accessible annotation's element at a screen point; none over empty canvas or without a
    /// window.
    AnnotationElement* hitElement(const QPoint& screenPoint);
    /// The text typed in place while there is one (the canvas's last child), else none; one element per edit.
    CanvasTextElement* textElement();
    /// Selects an annotation for keyboard and assistive use: ends another text's edit, selects, takes the
    /// keyboard and scrolls the annotation into view.
    void focusAnnotation(const QUuid& id);
    /// The shape's bounds grown by half the line width, at least 1.
    static QRectF accessibilityRect(const Annotation& annotation);
    /// A rectangle of this layer on the screen; empty when the layer is not shown.
    QRect screenRect(const QRectF& rect) const;
    /// The canvas view that shows this layer, if any.
    EditorCanvasView* canvasView() const;

    /// The tool's pointer shape.
    static QCursor cursorFor(AnnotationInteractor::Cursor cursor);
    /// A black highlighter with a white halo, its hot spot at the tip; the crosshair when it cannot be drawn.
    static QCursor highlighterCursor();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void press(int clickCount, const QPointF& point);
    /// Shift pressed or released mid-drag re-applies the drag where the pointer is.
    bool shiftChanged(QKeyEvent* event, bool held);
    void drawSelection(QPainter& painter, const Annotation& annotation);
    void drawCropOverlay(QPainter& painter);
    QColor accentColor() const;

    QRectF shownArea() const;
    void removeTextView();
    void post(QAccessible::Event type, const std::optional<QUuid>& element = std::nullopt);
    void announce(const QString& text);

    QPointer<EditorModel> m_model;
    AnnotationInteractor m_interactor;
    std::optional<AccessibilityState> m_accessibilityState;
    /// The elements made so far, by annotation id; those no longer accessible wait in `m_retired` so that an
    /// assistive application that still holds one gets empty answers rather than a dangling object.
    QHash<QUuid, AnnotationElement*> m_accessibilityItems;
    QList<AnnotationElement*> m_retired;
    CanvasTextElement* m_textElement = nullptr;
    RedactionImages m_redactionImages;
    ModelRefresh* m_refresh = nullptr;
};
