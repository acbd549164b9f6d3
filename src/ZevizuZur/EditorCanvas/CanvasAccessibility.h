#pragma once

#include "CoreKit/Log.h"

#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QUuid>

#include <type_traits>

class AnnotationView;
class EditorCanvasView;

/// Runs `callback` when called on the main thread and answers what it returns. Accessibility requests arrive there;
/// a call from anywhere else would touch the model under the editor's feet, so in every build it is logged and
/// refused, and answered with nothing (false, none).
template <typename Callback>
auto assumeMainThread(Callback callback) -> std::invoke_result_t<Callback>
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        Log::app().error(QStringLiteral("Canvas accessibility called off the main thread: refused"));
        if constexpr (std::is_void_v<std::invoke_result_t<Callback>>)
            return;
        else
            return {};
    }
    return callback();
}

/// One annotation as assistive technology sees it: a graphic with a label (what it is), a description holding
/// its size, a frame on the screen, a selected state, and the press and Delete actions. It keeps only the id and
/// the canvas and answers from the model each time; once its annotation or the canvas is gone, every answer is
/// empty and its actions do nothing.
class AnnotationElement : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    /// The name of the Delete action (its shown name comes from the canvas words).
    static QString deleteActionName();

    AnnotationElement(const QUuid& id, AnnotationView* canvas);

    const QUuid id;
    AnnotationView* canvas() const;
    /// Deletes the annotation as one undo step; false when it or the canvas is gone.
    bool deleteAnnotation();
    /// Selecting focuses the annotation as Tab does; deselecting clears the selection when it is this annotation,
    /// and leaves another's selection alone.
    void setSelected(bool selected);

    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text type, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    QString localizedActionName(const QString& name) const override;
    QString localizedActionDescription(const QString& name) const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString& name) const override;

private:
    QPointer<AnnotationView> m_canvas;
};

/// The text typed in place, as assistive technology sees it: an editable text holding what is typed, with its
/// caret and selection, the canvas's last child while the edit lasts. It keeps only the text view and the canvas;
/// once the edit ends it answers empty.
class CanvasTextElement final : public QAccessibleInterface, public QAccessibleTextInterface {
public:
    CanvasTextElement(class CanvasTextView* view, AnnotationView* canvas);

    class CanvasTextView* textView() const;

    bool isValid() const override { return true; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::EditableText; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    QPointer<class CanvasTextView> m_view;
    QPointer<AnnotationView> m_canvas;
};

/// The canvas's viewport as assistive technology sees it: a canvas labelled with the annotations' word, whose
/// children are the accessible annotations in drawing order, then the text typed in place while there is one.
class CanvasAccessible : public QAccessibleWidget {
public:
    explicit CanvasAccessible(QWidget* viewport);

    /// Makes the viewports of editor canvases answer as `CanvasAccessible`; once per process.
    static void install();
    /// The interface of the canvas that shows `view`, or null when it is not shown by an editor canvas.
    static QAccessibleInterface* of(const AnnotationView* view);

    AnnotationView* annotationView() const;

    QString text(QAccessible::Text type) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    /// The text typed in place while there is one, else the selected annotation's element. Qt has no interface
    /// for a container's selected children; this, with each element's selected state, is where assistive
    /// technology finds them.
    QAccessibleInterface* focusChild() const override;
};
