/*
 * Checks what assistive technology learns about the annotation canvas: the names, values, children
 * and selection answered through QAccessibleInterface, and the events the layer posts. Most tests
 * build a canvas over a document, change the model or an element, and read the answers back. Where
 * events or the kept state matter, they call updateAccessibility() themselves, which compares the
 * document with the state of the previous call. Events leave through one static outlet that
 * EventRecorder replaces while it lives, so a recorder has to exist before the change it should
 * see.
 */
#include "TestStrings.h"
#include "ZevizuZur/EditorCanvas/AnnotationView.h"
#include "ZevizuZur/EditorCanvas/CanvasAccessibility.h"
#include "ZevizuZur/EditorCanvas/CanvasTextView.h"
#include "ZevizuZur/EditorCanvas/EditorCanvasView.h"
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "ZevizuZur/EditorTestDocuments.h"
#include "Platform/SystemLog/SystemLog.h"
#include "support/TestEnvironment.h"

#include <QAccessible>
#include <QLineEdit>
#include <QVBoxLayout>

#include <thread>

#include <gtest/gtest.h>

using namespace EditorTestDocuments;

namespace {

// The size matches the 400 by 300 documents used below. The fill is needed because a new QImage
// starts with uninitialised pixels.
QImage whiteImage()
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The view is built with the model's address, so the model is declared first and destroyed last.
struct AccessibleCanvas {
    EditorModel model;
    EditorCanvasView view;
    explicit AccessibleCanvas(const AnnotationDocument& doc)
        : model(doc, EditorDefaults(), false)
        , view(&model, whiteImage())
    {
        // Fitting is switched off so that the magnification of 1 is not replaced by one computed
        // from the view's size.
        view.isFitting = false;
        view.setMagnification(1);
        // The strings must be set before the update, since labels are made from them. This first
        // update also records the starting document, so later ones report only what changed since.
        layer().strings = TestStrings::english();
        layer().updateAccessibility();
    }
    AnnotationView& layer() { return *view.annotationView(); }
    // The accessible canvas is the viewport's interface, not that of the surrounding view.
    QAccessibleInterface* canvas() { return QAccessible::queryAccessibleInterface(view.viewport()); }
    QStringList names()
    {
        QStringList result;
        for (int i = 0; i < canvas()->childCount(); ++i)
            result << canvas()->child(i)->text(QAccessible::Name);
        return result;
    }
};

/// Records the layer's accessibility events while it lives, with or without a screen reader running.
struct EventRecorder {
    // Role and name are copied while the event is being delivered: the event object need not last
    // beyond the call, and the name may change later.
    struct Event {
        QAccessible::Event type;
        QAccessible::Role role;
        QString text;
    };
    QList<Event> recorded;
    AnnotationView::AccessibilityOutlet previous;
    explicit EventRecorder(bool screenReader)
        : previous(AnnotationView::accessibilityOutlet())
    {
        // The first function answers whether a screen reader is running, the second receives the
        // events. It captures this recorder's address, so the outlet must not keep it once the
        // recorder is gone.
        AnnotationView::accessibilityOutlet() = { [screenReader]() { return screenReader; },
            [this](QAccessibleEvent* event) {
                QAccessibleInterface* iface = event->accessibleInterface();
                // An event may come without an interface; it is then recorded with no role and an
                // empty name.
                recorded.append({ event->type(), iface ? iface->role() : QAccessible::NoRole,
                    iface ? iface->text(QAccessible::Name) : QString() });
            } };
    }
    // Puts the saved outlet back, so a later test or recorder does not call into a dead object.
    ~EventRecorder() { AnnotationView::accessibilityOutlet() = previous; }
    QStringList announcements() const
    {
        QStringList result;
        for (const Event& event : recorded) {
            // An alert that shows: what a screen reader speaks.
            if (event.type == QAccessible::ObjectShow && event.role == QAccessible::AlertMessage)
                result << event.text;
        }
        return result;
    }
    int count(QAccessible::Event type) const
    {
        return int(std::count_if(recorded.cbegin(), recorded.cend(), [&](const Event& e) { return e.type == type; }));
    }
};

} // namespace

TEST(CanvasAccessibility, LabelsAndValues)
{
    const auto strings = TestStrings::english();
    struct Case {
        Annotation annotation;
        QString label;
        QString value;
    };
    // A line's size includes its width: 100 long and 10 wide gives 110 × 10, and the highlight
    // grows from 100 to 120 likewise. A rectangle's size ignores its line and is rounded, 40.5 ×
    // 20.4 to 41 × 20. Text of nothing but white space counts as empty, so its label has no colon.
    const Case cases[] = {
        { make(AnnotationShape::line({ 0, 0 }, { 100, 0 }), 10), "Line", "110 × 10 px" },
        { rectangle({ 10, 10, 40.5, 20.4 }, 1), "Rectangle", "41 × 20 px" },
        { text({ 0, 0 }, "   \n "), "Text", "" },
        { text({ 0, 0 }, "  Hi  "), "Text: Hi", "" },
        { counter({ 50, 50 }, 7), "Counter 7", "" },
        { highlight({ { 0, 0 }, { 100, 0 } }, 20), "Highlight", "120 × 20 px" },
        { blur({ 0, 0, 30, 40 }), "Blur", "30 × 40 px" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EditorStrings::annotationLabel(*strings, c.annotation), c.label);
        // An empty value in the table means that the size is not checked for that row.
        if (!c.value.isEmpty()) {
            EXPECT_EQ(EditorStrings::annotationSize(*strings, c.annotation), c.value) << c.label.toStdString();
        }
    }
    // The accessibility rectangle grows by half the line width, at least 1.
    EXPECT_EQ(AnnotationView::accessibilityRect(cases[0].annotation), QRectF(-5, -5, 110, 10));
    // Half of a line width of 1 would be 0.5, so the minimum of 1 applies on each side: the origin
    // moves from 10 to 9 and the width grows from 40.5 to 42.5.
    EXPECT_EQ(AnnotationView::accessibilityRect(cases[1].annotation), QRectF(9, 9, 42.5, 22.4));
    // A finite width too large for a whole number of pixels gives no size at all.
    EXPECT_FALSE(EditorStrings::annotationSize(*strings, rectangle({ 0, 0, 1e300, 5 })));
}

TEST(CanvasAccessibility, ChildrenAreTheShownAnnotationsAndTabWalksThem)
{
    const Annotation inside = rectangle({ 20, 20, 50, 50 });
    const Annotation away = ellipse({ 300, 200, 50, 50 });
    const Annotation front = arrow({ 30, 30 }, { 90, 90 });
    AnnotationDocument doc = document({ inside, away, front }, { 400, 300 });
    // The ellipse starts at 300, 200 and so lies wholly outside this crop. It is left out of the
    // children until the crop tool is chosen, which brings all three back.
    doc.crop = QRectF(0, 0, 200, 150);
    AccessibleCanvas c(doc);
    c.model.setTool(EditorTool::select);
    EXPECT_EQ(c.names(), (QStringList { "Rectangle", "Arrow" }));
    EXPECT_EQ(c.canvas()->role(), QAccessible::Canvas);
    EXPECT_EQ(c.canvas()->text(QAccessible::Name), "Annotations");

    // Elements stay the same objects while their annotations stay.
    QAccessibleInterface* first = c.canvas()->child(0);
    EXPECT_EQ(c.canvas()->child(0), first);

    // Past the last annotation the focus moves on to the next widget.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* after = new QLineEdit(&window);
    c.view.setParent(&window);
    column->addWidget(&c.view);
    column->addWidget(after);
    window.show();
    c.layer().cycleSelection(true);
    EXPECT_EQ(c.model.selection(), inside.id);
    // Skips the cropped-away ellipse and goes straight to the arrow.
    c.layer().cycleSelection(true);
    EXPECT_EQ(c.model.selection(), front.id);
    EXPECT_TRUE(c.canvas()->child(1)->state().selected);
    // The view needs the focus first, or it would have none to hand on in the next step.
    c.view.setFocus();
    c.layer().cycleSelection(true);
    EXPECT_FALSE(c.model.selection());
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return after->hasFocus(); }));
    // Going backwards with nothing selected starts at the last shown annotation.
    c.layer().cycleSelection(false);
    EXPECT_EQ(c.model.selection(), front.id);

    c.model.setTool(EditorTool::crop);
    EXPECT_EQ(c.names(), (QStringList { "Rectangle", "Ellipse", "Arrow" }));
    // The view is a member of the canvas object, not a heap object. The window is destroyed first
    // and would delete it as its child, so it has to be taken out beforehand.
    c.view.setParent(nullptr);
}

TEST(CanvasAccessibility, TheSelectedChildIsFoundFromTheCanvasAndAScreenReaderCanDeselectIt)
{
    const Annotation box = rectangle({ 20, 20, 50, 50 });
    const Annotation ring = ellipse({ 120, 120, 50, 50 });
    AccessibleCanvas c(document({ box, ring }, { 400, 300 }));
    c.model.setTool(EditorTool::select);
    EventRecorder events(false);
    // The cast holds because no text is being edited: the canvas's children are then annotation
    // elements only.
    auto* first = static_cast<AnnotationElement*>(c.canvas()->child(0));
    auto* second = static_cast<AnnotationElement*>(c.canvas()->child(1));
    EXPECT_TRUE(c.layer().selectedElements().isEmpty());
    // With nothing selected the canvas may answer with something else, but not with one of its
    // annotations.
    EXPECT_NE(c.canvas()->focusChild(), first);
    EXPECT_NE(c.canvas()->focusChild(), second);

    // Selected as Tab would: the canvas answers with that element, and it alone is selected.
    second->setSelected(true);
    c.layer().updateAccessibility();
    EXPECT_EQ(c.model.selection(), ring.id);
    EXPECT_EQ(c.layer().selectedElements(), QList<AnnotationElement*> { second });
    EXPECT_EQ(c.canvas()->focusChild(), second);
    EXPECT_TRUE(second->state().selected);
    EXPECT_FALSE(first->state().selected);

    // Deselecting another annotation changes nothing; deselecting this one leaves nothing selected and says so.
    first->setSelected(false);
    EXPECT_EQ(c.model.selection(), ring.id);
    // Counted just before the deselection, so events from the earlier selection do not enter the
    // comparison.
    const int selectionEvents = events.count(QAccessible::SelectionWithin);
    second->setSelected(false);
    c.layer().updateAccessibility();
    EXPECT_FALSE(c.model.selection());
    EXPECT_TRUE(c.layer().selectedElements().isEmpty());
    EXPECT_EQ(events.count(QAccessible::SelectionWithin), selectionEvents + 1);

    // The toggle action a screen reader offers does both.
    ASSERT_TRUE(first->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    // Nothing is selected at this point, so the first toggle selects the box and the second clears
    // it again.
    first->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(c.model.selection(), box.id);
    first->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(c.model.selection());
}

TEST(CanvasAccessibility, TextTypedInPlaceIsTheLastChildWhileTheEditLasts)
{
    const Annotation box = rectangle({ 20, 20, 50, 50 });
    const Annotation note = text({ 100, 100 }, "Hi");
    AccessibleCanvas c(document({ box, note }, { 400, 300 }));
    EXPECT_EQ(c.canvas()->childCount(), 2);

    c.model.beginTextEditing(note.id);
    // The text view is made by a later refresh, not by beginTextEditing() itself, so the test has
    // to wait for it; ending the edit below is waited for in the same way.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return c.layer().textView != nullptr; }));
    c.layer().textView->setPlainText("Hi there");
    // The edited annotation keeps its own element, so the typed text comes as a third child at
    // index 2. The assertion stops the test before that index is used if it is not there.
    ASSERT_EQ(c.canvas()->childCount(), 3);
    QAccessibleInterface* typed = c.canvas()->child(2);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->role(), QAccessible::EditableText);
    EXPECT_EQ(c.canvas()->indexOfChild(typed), 2);
    EXPECT_EQ(typed->parent(), c.canvas());
    ASSERT_TRUE(typed->textInterface());
    EXPECT_EQ(typed->textInterface()->text(0, -1), "Hi there");
    EXPECT_EQ(typed->textInterface()->characterCount(), 8);
    EXPECT_EQ(typed->text(QAccessible::Value), "Hi there");
    EXPECT_EQ(c.canvas()->child(2), typed) << "one element for the whole edit";

    // Ended: the annotations alone, the typed text now in its own.
    c.model.commitEditing();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return c.layer().textView == nullptr; }));
    EXPECT_EQ(c.canvas()->childCount(), 2);
    EXPECT_EQ(c.names(), (QStringList { "Rectangle", "Text: Hi there" }));
}

TEST(CanvasAccessibility, AssumeMainThreadRefusesAndLogsACallFromAnotherThread)
{
    SystemLog::ScopedCapture log;
    int runs = 0;
    // On the main thread the function runs and its result is passed through, which brings the
    // counter to 1.
    EXPECT_EQ(assumeMainThread([&] { return ++runs; }), 1);
    // Optional, so that the 0 returned for a refused call can be told from no answer at all.
    std::optional<int> answer;
    bool refusedVoid = true;
    std::thread other([&] {
        answer = assumeMainThread([&] { return ++runs; });
        assumeMainThread([&] { refusedVoid = false; });
    });
    // Joining first makes it valid to read the variables the other thread wrote.
    other.join();
    EXPECT_EQ(answer, 0);
    // Still 1: the refused function was not run, and the caller got a default value instead. Both
    // refused calls, with and without a result, write a log entry, hence the 2 below.
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(refusedVoid);
    EXPECT_EQ(log.sink().messages(QStringLiteral("app")).count(QStringLiteral("Canvas accessibility called off the main thread: refused")), 2);
}

TEST(CanvasAccessibility, AnnouncementsOnlyForOneAddedOrDeletedWithAScreenReader)
{
    const Annotation a = rectangle({ 20, 20, 50, 50 });
    const Annotation b = ellipse({ 100, 100, 50, 50 });
    AccessibleCanvas c(document({ a }, { 400, 300 }));
    {
        EventRecorder recorder(true);
        c.model.addAnnotation(b);
        c.layer().updateAccessibility();
        // Changes between two updates are seen only by their net effect. Here that is one missing
        // rectangle, which gives one announcement and one reorder event.
        c.model.setSelection(std::nullopt);
        c.model.setSelection(a.id);
        c.model.deleteSelection();
        c.layer().updateAccessibility();
        EXPECT_EQ(recorder.announcements(), (QStringList { "New annotation: Ellipse", "Annotation deleted: Rectangle" }));
        EXPECT_EQ(recorder.count(QAccessible::ObjectReorder), 2);

        // Two at once, as undo of a larger change brings them: layout, no announcement.
        c.model.changeDocument([](AnnotationDocument& d) { d.annotations.clear(); });
        c.model.addAnnotation(a);
        c.model.addAnnotation(b);
        c.layer().updateAccessibility();
        // Drops what building up the two annotations posted, so only their joint removal is
        // counted.
        recorder.recorded.clear();
        c.model.changeDocument([](AnnotationDocument& d) { d.annotations.clear(); });
        c.layer().updateAccessibility();
        EXPECT_TRUE(recorder.announcements().isEmpty());
        EXPECT_EQ(recorder.count(QAccessible::ObjectReorder), 1);

        // A typed label change alone posts nothing.
        const Annotation note = text({ 10, 10 }, "a");
        c.model.addAnnotation(note);
        c.layer().updateAccessibility();
        recorder.recorded.clear();
        // The label goes from "Text: a" to "Text: ab", but the set of annotations and the
        // selection stay the same, so there is nothing to post.
        c.model.changeDocument([&](AnnotationDocument& d) { EditorModel::updateAnnotation(d, note.id, "ab"); });
        c.layer().updateAccessibility();
        EXPECT_TRUE(recorder.recorded.isEmpty());
    }
    {
        // Without a screen reader only the spoken alert is left out; the reorder and selection
        // events are still posted and the state is still kept.
        EventRecorder recorder(false);
        c.model.addAnnotation(a);
        c.model.setSelection(a.id);
        c.layer().updateAccessibility();
        EXPECT_TRUE(recorder.announcements().isEmpty());
        EXPECT_EQ(recorder.count(QAccessible::ObjectReorder), 1);
        EXPECT_EQ(recorder.count(QAccessible::Selection), 1);
        EXPECT_EQ(c.layer().accessibilityState()->selection, a.id);
    }
}

TEST(CanvasAccessibility, HitTestAnswersTheTopmostAndDeleteIsOneUndoStep)
{
    const Annotation back = rectangle({ 20, 20, 100, 100 });
    const Annotation top = ellipse({ 60, 60, 100, 100 });
    AccessibleCanvas c(document({ back, top }, { 400, 300 }));
    // The size and a shown view are set up before scene points are turned into the screen
    // coordinates that childAt() expects.
    c.view.resize(400, 300);
    c.view.show();
    // The point 80, 80 is in the rectangle and also in the ellipse: it is about 42 from the centre
    // at 110, 110, within the radius of 50. The later annotation in the document wins.
    const QPoint overlap = c.view.viewport()->mapToGlobal(c.view.mapFromScene(QPointF(80, 80)));
    QAccessibleInterface* hit = c.canvas()->childAt(overlap.x(), overlap.y());
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->text(QAccessible::Name), "Ellipse");
    const QPoint empty = c.view.viewport()->mapToGlobal(c.view.mapFromScene(QPointF(300, 250)));
    EXPECT_FALSE(c.canvas()->childAt(empty.x(), empty.y()));

    auto* element = static_cast<AnnotationElement*>(hit);
    EXPECT_TRUE(element->actionInterface()->actionNames().contains(AnnotationElement::deleteActionName()));
    // Deletes through the model like any other edit, so the one undo() at the end brings the
    // annotation back.
    element->actionInterface()->doAction(AnnotationElement::deleteActionName());
    EXPECT_EQ(c.model.document().annotations.size(), 1);
    EXPECT_FALSE(c.model.selection());

    // The element of a deleted annotation answers nothing.
    EXPECT_EQ(element->text(QAccessible::Name), "");
    EXPECT_EQ(element->text(QAccessible::Value), "");
    EXPECT_EQ(element->rect(), QRect());
    EXPECT_FALSE(element->state().selected);
    // A second deletion reports false and changes nothing, which matters because assistive
    // technology can hold on to an element after its annotation is gone.
    EXPECT_FALSE(element->deleteAnnotation());

    c.model.undo();
    EXPECT_EQ(c.model.document().annotations.size(), 2);
}

TEST(CanvasAccessibility, ADuplicatedIdIsOneElementNamedByTheFirst)
{
    const Annotation first = rectangle({ 20, 20, 50, 50 });
    Annotation twin = ellipse({ 100, 100, 50, 50 });
    // Elements and labels are looked up by id, so the twin gets no element of its own, and the
    // first annotation in the document supplies the name.
    twin.id = first.id;
    AccessibleCanvas c(document({ first, twin }, { 400, 300 }));
    EXPECT_EQ(c.names(), QStringList { "Rectangle" });
    EXPECT_EQ(c.layer().accessibilityState()->labels.value(first.id), "Rectangle");
}
