#include "ZevizuZur/EditorCanvas/CanvasAccessibility.h"

#include "ZevizuZur/EditorCanvas/AnnotationView.h"
#include "ZevizuZur/EditorCanvas/EditorCanvasView.h"
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "ZevizuZur/EditorStrings.h"

#include <QGraphicsScene>
#include <QThread>
#include <QCoreApplication>

namespace {

/// Accessibility requests arrive on the GUI thread; anything else is a programming error.
template <typename Callback>
auto assumeMainThread(Callback callback)
{
    Q_ASSERT(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
    return callback();
}

QAccessibleInterface* canvasFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("QWidget") || !object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    auto* canvas = qobject_cast<EditorCanvasView*>(widget->parentWidget());
    if (!canvas || canvas->viewport() != widget)
        return nullptr;
    return new CanvasAccessible(widget);
}

} // namespace

// MARK: AnnotationElement

QString AnnotationElement::deleteActionName()
{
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

bool AnnotationElement::deleteAnnotation()
{
    return assumeMainThread([this]() {
        EditorModel* model = m_canvas ? m_canvas->model() : nullptr;
        if (!model || !model->document().annotationWithID(id))
            return false;
        model->setSelection(id);
        if (const auto selected = model->selection()) {
            const QUuid target = *selected;
            model->changeDocument([target](AnnotationDocument& document) { EditorModel::removeAnnotation(document, target); });
            model->setSelection(std::nullopt);
        }
        return true;
    });
}

bool AnnotationElement::isValid() const
{
    return true;
}

QObject* AnnotationElement::object() const
{
    return nullptr;
}

QWindow* AnnotationElement::window() const
{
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
    const auto annotation = m_canvas->model()->document().annotationWithID(id);
    if (!annotation)
        return {};
    switch (type) {
    case QAccessible::Name:
        return EditorStrings::annotationLabel(*m_canvas->strings, *annotation);
    // The size is the element's value; AT-SPI reads a value text as the description.
    case QAccessible::Value:
    case QAccessible::Description:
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
    state.focused = state.selected;
    return state;
}

void* AnnotationElement::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

QStringList AnnotationElement::actionNames() const
{
    if (!m_canvas)
        return {};
    QStringList names { pressAction(), setFocusAction() };
    if (m_canvas->strings)
        names << deleteActionName();
    return names;
}

QString AnnotationElement::localizedActionName(const QString& name) const
{
    if (name == deleteActionName())
        return m_canvas && m_canvas->strings ? m_canvas->strings->canvas.deleteAction : QString();
    return QAccessibleActionInterface::localizedActionName(name);
}

QString AnnotationElement::localizedActionDescription(const QString& name) const
{
    if (name == deleteActionName())
        return localizedActionName(name);
    return QAccessibleActionInterface::localizedActionDescription(name);
}

void AnnotationElement::doAction(const QString& name)
{
    assumeMainThread([&]() {
        if (!m_canvas)
            return;
        if (name == pressAction() || name == setFocusAction())
            m_canvas->focusAnnotation(id);
        else if (name == deleteActionName() && m_canvas->strings)
            deleteAnnotation();
    });
}

QStringList AnnotationElement::keyBindingsForAction(const QString&) const
{
    return {};
}

// MARK: CanvasAnnouncement

CanvasAnnouncement::CanvasAnnouncement(const QString& text, QWidget* canvas)
    : m_text(text)
    , m_canvas(canvas)
{
}

QWindow* CanvasAnnouncement::window() const
{
    QAccessibleInterface* canvas = m_canvas ? QAccessible::queryAccessibleInterface(m_canvas) : nullptr;
    return canvas ? canvas->window() : nullptr;
}

QAccessibleInterface* CanvasAnnouncement::parent() const
{
    return m_canvas ? QAccessible::queryAccessibleInterface(m_canvas) : nullptr;
}

QString CanvasAnnouncement::text(QAccessible::Text type) const
{
    return type == QAccessible::Name || type == QAccessible::Description ? m_text : QString();
}

// MARK: CanvasAccessible

CanvasAccessible::CanvasAccessible(QWidget* viewport)
    : QAccessibleWidget(viewport, QAccessible::Canvas)
{
}

void CanvasAccessible::install()
{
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
    for (QGraphicsView* shown : view->scene()->views()) {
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
    return view ? int(view->annotationElements().size()) : 0;
}

QAccessibleInterface* CanvasAccessible::child(int index) const
{
    AnnotationView* view = annotationView();
    if (!view)
        return nullptr;
    const QList<AnnotationElement*> elements = view->annotationElements();
    return index >= 0 && index < elements.size() ? elements[index] : nullptr;
}

int CanvasAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    AnnotationView* view = annotationView();
    if (!view)
        return -1;
    const QList<AnnotationElement*> elements = view->annotationElements();
    for (int i = 0; i < elements.size(); ++i) {
        if (elements[i] == child)
            return i;
    }
    return -1;
}

QAccessibleInterface* CanvasAccessible::childAt(int x, int y) const
{
    AnnotationView* view = annotationView();
    if (!view)
        return nullptr;
    return assumeMainThread([&]() -> QAccessibleInterface* { return view->hitElement(QPoint(x, y)); });
}
