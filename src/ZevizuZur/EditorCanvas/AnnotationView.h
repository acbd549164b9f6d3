#pragma once

#include "ZevizuZur/EditorCanvas/AnnotationInteractor.h"
#include "ZevizuZur/RedactionImages.h"

#include <QCursor>
#include <QGraphicsObject>
#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class CanvasTextView;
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
    /// Stand-in: keeps nothing in step yet; the in-place text editor mirrors the model's `editingText` here.
    virtual void syncTextEditing();
    /// Stand-in: posts nothing yet; the accessible annotations and their announcements are refreshed here.
    virtual void updateAccessibility();
    /// Tab and Shift-Tab. Stand-in: walks the annotations in drawing order and clears the selection past either
    /// end, without moving the keyboard focus on.
    virtual void cycleSelection(bool forward);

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

    QPointer<EditorModel> m_model;
    AnnotationInteractor m_interactor;
    RedactionImages m_redactionImages;
    ModelRefresh* m_refresh = nullptr;
};
