/*
 * Answers Qt's accessibility queries for the editor canvas as a small tree: the viewport at the
 * root, its annotations below it, and the text being edited as the last child. Calls to install()
 * belong before Qt first asks for a viewport's interface, because Qt caches the interface it gets.
 * The elements hold guarded pointers to the canvas and look up the model or the text view again on
 * each query, so two calls in a row may answer differently. Children come from the AnnotationView,
 * while parent links run back from that view through its scene to the viewport.
 */
#include "ZevizuZur/EditorCanvas/CanvasAccessibility.h"

#include "ZevizuZur/EditorCanvas/AnnotationView.h"
#include "ZevizuZur/EditorCanvas/CanvasTextView.h"
#include "ZevizuZur/EditorCanvas/EditorCanvasView.h"
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "ZevizuZur/EditorStrings.h"

#include <QGraphicsScene>
#include <QTextCursor>

#include <algorithm>

namespace {

// Qt offers an object to its factories once for each class name in its inheritance chain, the most
// derived first. A viewport is matched at the "QWidget" step, and a null answer lets Qt go on to
// its other factories.
QAccessibleInterface* canvasFactory(const QString& className, QObject* object)
{
    // The isWidgetType() test is what makes the static_cast below valid, so it has to come first.
    if (className != QLatin1String("QWidget") || !object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    auto* canvas = qobject_cast<EditorCanvasView*>(widget->parentWidget());
    // Other children of the canvas, such as scroll bar containers, can share its parentage, so the
    // widget must also be the viewport itself.
    if (!canvas || canvas->viewport() != widget)
        return nullptr;
    // Qt's interface cache takes ownership of the returned object.
    return new CanvasAccessible(widget);
}

} // namespace

// MARK: AnnotationElement

QString AnnotationElement::deleteActionName()
{
    // This is a key, not display text: actionNames() hands it out, and doAction() and
    // localizedActionName() compare against it, so it must stay the same in every language.
    return QStringLiteral("Delete");
}

AnnotationElement::AnnotationElement(const QUuid& id, AnnotationView* canvas)
    : id(id)
    , m_canvas(canvas)
{
}

AnnotationView* AnnotationElement::canvas() const
{
    return m_canvas;
}

// Works through the selection: it selects the annotation, removes what the model then reports as
// selected, and clears the selection.
bool AnnotationElement::deleteAnnotation()
{
    return assumeMainThread([this]() {
        EditorModel* model = m_canvas ? m_canvas->model() : nullptr;
        // The lookup comes before the selection is touched, so an element whose annotation is gone
        // returns false and leaves the current selection as it was.
        if (!model || !model->document().annotationWithID(id))
            return false;
        model->setSelection(id);
        if (const auto selected = model->selection()) {
            const QUuid target = *selected;
            // The lambda captures the id by value, so the removal does not depend on what happens
            // to the selection while the document changes.
            model->changeDocument([target](AnnotationDocument& document) { EditorModel::removeAnnotation(document, target); });
            // Without this the selection could go on naming an annotation that has just been
            // removed.
            model->setSelection(std::nullopt);
        }
        return true;
    });
}

void AnnotationElement::setSelected(bool selected)
{
    assumeMainThread([&]() {
        if (!m_canvas)
            return;
        if (selected) {
            m_canvas->focusAnnotation(id);
            return;
        }
        EditorModel* model = m_canvas->model();
        // An empty selection compares unequal to an id, so deselecting when nothing is selected
        // also does nothing.
        if (model && model->selection() == id)
            model->setSelection(std::nullopt);
    });
}

// Stays true even after the annotation is gone. That condition shows instead as an invisible
// state, empty text and an empty rectangle.
bool AnnotationElement::isValid() const
{
    return true;
}

// No QObject stands behind an element, so window() and parent() have to find their way through the
// canvas.
QObject* AnnotationElement::object() const
{
    return nullptr;
}

QWindow* AnnotationElement::window() const
{
    // The window is borrowed from the viewport's interface, and is null when no editor canvas
    // shows the view.
    QAccessibleInterface* canvas = m_canvas ? CanvasAccessible::of(m_canvas) : nullptr;
    return canvas ? canvas->window() : nullptr;
}

QAccessibleInterface* AnnotationElement::parent() const
{
    return m_canvas ? CanvasAccessible::of(m_canvas) : nullptr;
}

QAccessibleInterface* AnnotationElement::child(int) const
{
    return nullptr;
}

int AnnotationElement::childCount() const
{
    return 0;
}

int AnnotationElement::indexOfChild(const QAccessibleInterface*) const
{
    return -1;
}

QAccessibleInterface* AnnotationElement::childAt(int, int) const
{
    return nullptr;
}

QString AnnotationElement::text(QAccessible::Text type) const
{
    if (!m_canvas || !m_canvas->strings || !m_canvas->model())
        return {};
    // Looked up afresh by id, so the label and size follow edits and a removed annotation answers
    // with empty text.
    const auto annotation = m_canvas->model()->document().annotationWithID(id);
    if (!annotation)
        return {};
    switch (type) {
    case QAccessible::Name:
        return EditorStrings::annotationLabel(*m_canvas->strings, *annotation);
    // The size is the element's value; AT-SPI reads a value text as the description.
    case QAccessible::Value:
    case QAccessible::Description:
        // The size is optional, and an annotation without one gives an empty string here.
        return EditorStrings::annotationSize(*m_canvas->strings, *annotation).value_or(QString());
    default:
        return {};
    }
}

void AnnotationElement::setText(QAccessible::Text, const QString&) { }

QRect AnnotationElement::rect() const
{
    if (!m_canvas || !m_canvas->model())
        return {};
    const auto annotation = m_canvas->model()->document().annotationWithID(id);
    if (!annotation)
        return {};
    return m_canvas->screenRect(AnnotationView::accessibilityRect(*annotation));
}

QAccessible::Role AnnotationElement::role() const
{
    return QAccessible::Graphic;
}

// A missing canvas, model or annotation is reported as invisible, while the selectable and
// focusable flags stay set.
QAccessible::State AnnotationElement::state() const
{
    QAccessible::State state;
    state.selectable = true;
    state.focusable = true;
    if (!m_canvas || !m_canvas->model()) {
        state.invisible = true;
        return state;
    }
    const EditorModel& model = *m_canvas->model();
    if (!model.document().annotationWithID(id))
        state.invisible = true;
    state.selected = model.selection() == id;
    // Annotations have no focus of their own here: the selected one counts as focused, which
    // agrees with CanvasAccessible::focusChild().
    state.focused = state.selected;
    return state;
}

void* AnnotationElement::interface_cast(QAccessible::InterfaceType type)
{
    // The cast matters because the action interface is a second base class at a different address.
    // Converting plain `this` to void* would hand Qt a pointer to the wrong base.
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

QStringList AnnotationElement::actionNames() const
{
    if (!m_canvas)
        return {};
    // Toggle is how a screen reader sets the selected state either way: Qt has no selection interface to do it.
    QStringList names { pressAction(), setFocusAction(), toggleAction() };
    // Delete is offered only when there are strings to name it, and doAction() makes the same
    // check before deleting.
    if (m_canvas->strings)
        names << deleteActionName();
    return names;
}

QString AnnotationElement::localizedActionName(const QString& name) const
{
    if (name == deleteActionName())
        return m_canvas && m_canvas->strings ? m_canvas->strings->canvas.deleteAction : QString();
    // The standard actions take their translated names from Qt.
    return QAccessibleActionInterface::localizedActionName(name);
}

QString AnnotationElement::localizedActionDescription(const QString& name) const
{
    if (name == deleteActionName())
        return localizedActionName(name);
    return QAccessibleActionInterface::localizedActionDescription(name);
}

// Press and set focus both focus the annotation. Names that match no branch are ignored.
void AnnotationElement::doAction(const QString& name)
{
    assumeMainThread([&]() {
        if (!m_canvas)
            return;
        if (name == pressAction() || name == setFocusAction())
            m_canvas->focusAnnotation(id);
        else if (name == toggleAction())
            setSelected(!(m_canvas->model() && m_canvas->model()->selection() == id));
        else if (name == deleteActionName() && m_canvas->strings)
            deleteAnnotation();
    });
}

QStringList AnnotationElement::keyBindingsForAction(const QString&) const
{
    return {};
}

// MARK: CanvasTextElement

CanvasTextElement::CanvasTextElement(CanvasTextView* view, AnnotationView* canvas)
    : m_view(view)
    , m_canvas(canvas)
{
}

// Returns the view only while the canvas still names it as its current text view. If a second edit
// has begun with another view, the element of the first gets null here and answers empty, even if
// its old view still exists.
CanvasTextView* CanvasTextElement::textView() const
{
    return m_canvas && m_canvas->textView == m_view ? m_view.data() : nullptr;
}

QWindow* CanvasTextElement::window() const
{
    QAccessibleInterface* canvas = parent();
    return canvas ? canvas->window() : nullptr;
}

QAccessibleInterface* CanvasTextElement::parent() const
{
    return m_canvas ? CanvasAccessible::of(m_canvas) : nullptr;
}

QString CanvasTextElement::text(QAccessible::Text type) const
{
    CanvasTextView* view = textView();
    if (!view)
        return {};
    switch (type) {
    case QAccessible::Name:
        // A non-null view from textView() implies a live canvas, so m_canvas needs no check of its
        // own.
        return m_canvas->strings ? m_canvas->strings->tools.value(EditorTool::text) : QString();
    case QAccessible::Value:
        return view->text();
    default:
        return {};
    }
}

QRect CanvasTextElement::rect() const
{
    CanvasTextView* view = textView();
    // The bounding rectangle is in the text item's own coordinates and is mapped to its parent's
    // before the canvas turns it into screen coordinates.
    return view ? m_canvas->screenRect(view->mapRectToParent(view->boundingRect())) : QRect();
}

QAccessible::State CanvasTextElement::state() const
{
    QAccessible::State state;
    CanvasTextView* view = textView();
    if (!view) {
        state.invisible = true;
        return state;
    }
    state.editable = true;
    state.focusable = true;
    state.multiLine = true;
    state.focused = view->hasFocus();
    return state;
}

void* CanvasTextElement::interface_cast(QAccessible::InterfaceType type)
{
    // As in AnnotationElement, the cast picks the address of the second base class.
    return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
}

void CanvasTextElement::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    CanvasTextView* view = textView();
    // A QTextCursor holds a single selection, so index 0 is the one that can exist. Any other
    // index, or no selection, leaves both offsets at 0.
    if (view && selectionIndex == 0 && view->textCursor().hasSelection()) {
        *startOffset = view->textCursor().selectionStart();
        *endOffset = view->textCursor().selectionEnd();
    }
}

int CanvasTextElement::selectionCount() const
{
    CanvasTextView* view = textView();
    return view && view->textCursor().hasSelection() ? 1 : 0;
}

// Replaces the current selection, since the cursor cannot hold two.
void CanvasTextElement::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void CanvasTextElement::removeSelection(int selectionIndex)
{
    CanvasTextView* view = textView();
    if (!view || selectionIndex != 0)
        return;
    QTextCursor cursor = view->textCursor();
    // Drops the selection but leaves the caret where it is. The cursor is a copy, so the view sees
    // the change only through setTextCursor().
    cursor.clearSelection();
    view->setTextCursor(cursor);
}

void CanvasTextElement::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    CanvasTextView* view = textView();
    if (!view || selectionIndex != 0)
        return;
    const int count = characterCount();
    QTextCursor cursor = view->textCursor();
    // The first call moves anchor and caret together, the second moves the caret alone. In a text
    // of 5 characters, offsets 2 and 9 select from 2 to 5; offsets 4 and 1 select backwards, with
    // the caret at 1.
    cursor.setPosition(std::clamp(startOffset, 0, count));
    cursor.setPosition(std::clamp(endOffset, 0, count), QTextCursor::KeepAnchor);
    view->setTextCursor(cursor);
}

int CanvasTextElement::cursorPosition() const
{
    CanvasTextView* view = textView();
    return view ? view->caretPosition() : 0;
}

void CanvasTextElement::setCursorPosition(int position)
{
    CanvasTextView* view = textView();
    if (!view)
        return;
    QTextCursor cursor = view->textCursor();
    // Clamped because QTextCursor rejects a position outside the document instead of moving to the
    // nearest one.
    cursor.setPosition(std::clamp(position, 0, characterCount()));
    view->setTextCursor(cursor);
}

QString CanvasTextElement::text(int startOffset, int endOffset) const
{
    CanvasTextView* view = textView();
    if (!view)
        return {};
    const QString all = view->text();
    // A negative or too large end means the end of the text. It is settled first because it is the
    // upper bound for the start: for "hello", (1, -1) gives "ello", and (4, 2) moves the start to
    // 2 and gives an empty string.
    if (endOffset < 0 || endOffset > all.size())
        endOffset = int(all.size());
    startOffset = std::clamp(startOffset, 0, endOffset);
    return all.mid(startOffset, endOffset - startOffset);
}

int CanvasTextElement::characterCount() const
{
    CanvasTextView* view = textView();
    return view ? int(view->text().size()) : 0;
}

QRect CanvasTextElement::characterRect(int) const
{
    // Where the whole text stands: the glyphs are drawn by the renderer, not laid out per character here.
    return rect();
}

// Answers that no offset is known, since there is no layout per character to search.
int CanvasTextElement::offsetAtPoint(const QPoint&) const
{
    return -1;
}

QString CanvasTextElement::attributes(int offset, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = offset;
    return {};
}

// MARK: CanvasAccessible

CanvasAccessible::CanvasAccessible(QWidget* viewport)
    : QAccessibleWidget(viewport, QAccessible::Canvas)
{
}

void CanvasAccessible::install()
{
    // A local static is initialised once, even with concurrent callers, so repeated calls do not
    // add the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(canvasFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

QAccessibleInterface* CanvasAccessible::of(const AnnotationView* view)
{
    if (!view || !view->scene())
        return nullptr;
    // A scene can be shown by several views; the first editor canvas among them is taken.
    for (QGraphicsView* shown : view->scene()->views()) {
        // The query goes to the viewport, not the canvas, because canvasFactory answers for the
        // viewport.
        if (auto* canvas = qobject_cast<EditorCanvasView*>(shown))
            return QAccessible::queryAccessibleInterface(canvas->viewport());
    }
    return nullptr;
}

AnnotationView* CanvasAccessible::annotationView() const
{
    auto* canvas = qobject_cast<EditorCanvasView*>(widget()->parentWidget());
    return canvas ? canvas->annotationView() : nullptr;
}

QString CanvasAccessible::text(QAccessible::Text type) const
{
    AnnotationView* view = annotationView();
    // Without strings the stock widget texts are used.
    if (!view || !view->strings)
        return QAccessibleWidget::text(type);
    if (type == QAccessible::Name)
        return view->strings->canvas.annotations;
    if (type == QAccessible::Help || type == QAccessible::Description)
        return view->strings->canvas.help;
    return QAccessibleWidget::text(type);
}

int CanvasAccessible::childCount() const
{
    AnnotationView* view = annotationView();
    // The count must agree with child() and indexOfChild(): annotations first, then one more while
    // text is being edited.
    return view ? int(view->annotationElements().size()) + (view->textElement() ? 1 : 0) : 0;
}

QAccessibleInterface* CanvasAccessible::child(int index) const
{
    AnnotationView* view = annotationView();
    if (!view)
        return nullptr;
    const QList<AnnotationElement*> elements = view->annotationElements();
    if (index >= 0 && index < elements.size())
        return elements[index];
    // With three annotations, indexes 0 to 2 are theirs and 3 is the text, or null when there is
    // none. Negative and larger indexes also end up null.
    return index == elements.size() ? view->textElement() : nullptr;
}

int CanvasAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    AnnotationView* view = annotationView();
    if (!view || !child)
        return -1;
    const QList<AnnotationElement*> elements = view->annotationElements();
    for (int i = 0; i < elements.size(); ++i) {
        // Compares addresses, so it relies on the view handing out the same element objects from
        // one call to the next.
        if (elements[i] == child)
            return i;
    }
    CanvasTextElement* text = view->textElement();
    return text && text == child ? int(elements.size()) : -1;
}

QAccessibleInterface* CanvasAccessible::childAt(int x, int y) const
{
    AnnotationView* view = annotationView();
    if (!view)
        return nullptr;
    // Qt passes screen coordinates, which go to the view unchanged. Off the main thread the answer
    // is null.
    return assumeMainThread([&]() -> QAccessibleInterface* { return view->hitElement(QPoint(x, y)); });
}

QAccessibleInterface* CanvasAccessible::focusChild() const
{
    AnnotationView* view = annotationView();
    if (!view)
        return QAccessibleWidget::focusChild();
    // The return type is spelled out because the branches yield different element types.
    return assumeMainThread([&]() -> QAccessibleInterface* {
        if (CanvasTextElement* text = view->textElement())
            return text;
        const QList<AnnotationElement*> selected = view->selectedElements();
        // With several annotations selected, the first in the view's list stands for the focus.
        return selected.isEmpty() ? QAccessibleWidget::focusChild() : selected.first();
    });
}
