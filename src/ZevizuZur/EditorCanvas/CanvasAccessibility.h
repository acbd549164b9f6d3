#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QAccessibleWidget>
#include <QPointer>
#include <QUuid>

class AnnotationView;
class EditorCanvasView;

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

/// A passing announcement ("New annotation: Rectangle"), posted as an alert.
class CanvasAnnouncement : public QAccessibleInterface {
public:
    CanvasAnnouncement(const QString& text, QWidget* canvas);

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
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::AlertMessage; }
    QAccessible::State state() const override { return {}; }

private:
    QString m_text;
    QPointer<QWidget> m_canvas;
};

/// The canvas's viewport as assistive technology sees it: a canvas labelled with the annotations' word, whose
/// children are the accessible annotations in drawing order.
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
};
