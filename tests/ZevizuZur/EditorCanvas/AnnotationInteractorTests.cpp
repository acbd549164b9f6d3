/*
 * Drives the pointer and keyboard handling of the annotation editor against a real model and
 * checks the document, selection and undo count that result. Each test builds a Canvas, picks a
 * tool on the model, then sends a gesture as pointerDown, dragTo and endDrag, or a key through
 * handleKey. Results are read back from the model, since the interactor edits it directly. Some
 * gestures are spelled out call by call, because what matters is the state between two moves or
 * before the release. Undo counts matter throughout: a gesture should leave one step however many
 * moves it had, and none if it changed nothing.
 */
#include "ZevizuZur/EditorCanvas/AnnotationInteractor.h"
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "ZevizuZur/EditorTestDocuments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace EditorTestDocuments;

namespace {

/// A model and its interactor at a magnification; one screen point is max(scale, 1) / magnification units.
struct Canvas {
    // Must stay declared before pointer: members are built in declaration order and the interactor
    // takes this model in its initializer.
    EditorModel model;
    AnnotationInteractor pointer { model };

    explicit Canvas(AnnotationDocument document, double magnification = 1)
        : model(std::move(document), EditorDefaults(), false)
    {
        // The maximum keeps a scale below 1 from shrinking the screen point. Scale 2 at
        // magnification 1 gives 2 units, scale 1 at magnification 2 gives 0.5.
        pointer.setScreenPoint(std::max(model.document().scale, 1.0) / magnification);
        // A fixed line height keeps text placement independent of the fonts installed, so the
        // origins expected below can be exact numbers.
        pointer.lineHeight = [](double) { return 17.0; };
    }

    /// Press at the first point, drag through the rest, release.
    void drag(std::initializer_list<QPointF> points, bool constrained = false)
    {
        auto it = points.begin();
        pointer.pointerDown(1, *it);
        for (++it; it != points.end(); ++it)
            pointer.dragTo(constrained, *it);
        pointer.endDrag();
    }
    // Sends no dragTo at all, so it shows what press and release do by themselves. The count is
    // the click count, 2 for the second press of a double click.
    void click(const QPointF& p, int count = 1)
    {
        pointer.pointerDown(count, p);
        pointer.endDrag();
    }
    // Counts undo steps, which is how the tests tell a gesture merged into one change from several
    // changes or none.
    int steps() { return model.undoManager().undoCount(); }
    const QList<Annotation>& annotations() const { return model.document().annotations; }
};

} // namespace

TEST(AnnotationInteractor, ThresholdsAreScreenPoints)
{
    struct Case {
        double scale, magnification;
        double handle, tolerance, threshold;
    };
    // The constants are 6.5, 5 and 3 screen points: at 0.5 units each they become 3.25, 2.5 and
    // 1.5, at 2 units 13, 10 and 6. Halves and doubles are exact in binary, so plain equality is
    // enough.
    for (const Case& c : { Case { 1, 2, 3.25, 2.5, 1.5 }, Case { 1, 0.5, 13, 10, 6 }, Case { 2, 1, 13, 10, 6 } }) {
        Canvas canvas(document({}, { 100, 100 }, c.scale), c.magnification);
        EXPECT_EQ(canvas.pointer.sp(AnnotationInteractor::handleRadius), c.handle);
        EXPECT_EQ(canvas.pointer.sp(AnnotationInteractor::hitTolerance), c.tolerance);
        EXPECT_EQ(canvas.pointer.sp(AnnotationInteractor::dragThreshold), c.threshold);
    }
    Canvas odd(document());
    // Neither a negative nor an infinite size may get through, as every distance is multiplied by
    // it. The value reads 1 after both.
    odd.pointer.setScreenPoint(-1);
    EXPECT_EQ(odd.pointer.screenPoint(), 1);
    odd.pointer.setScreenPoint(std::numeric_limits<double>::infinity());
    EXPECT_EQ(odd.pointer.screenPoint(), 1);
}

TEST(AnnotationInteractor, NewShapesAppearOnceLargeEnough)
{
    // Magnification 2: three screen points are 1.5 units.
    Canvas canvas(document({}, { 400, 300 }), 2);
    canvas.model.setTool(EditorTool::rectangle);
    canvas.click({ 50, 50 });
    EXPECT_TRUE(canvas.annotations().isEmpty()) << "a click adds nothing";
    EXPECT_EQ(canvas.steps(), 0);
    canvas.drag({ { 50, 50 }, { 51, 51 } });
    EXPECT_TRUE(canvas.annotations().isEmpty()) << "two screen points are too small";
    EXPECT_EQ(canvas.steps(), 0);

    // Sent call by call because the shape has to be looked at while the button is still down.
    canvas.pointer.pointerDown(1, { 50, 50 });
    canvas.pointer.dragTo(false, { 51.5, 51.5 });
    ASSERT_EQ(canvas.annotations().size(), 1);
    EXPECT_FALSE(canvas.model.selection()) << "selected only at the release";
    // The minimum size decides only when a shape first appears. Half a unit is below it, yet the
    // shape already drawn is not taken away.
    canvas.pointer.dragTo(false, { 50.5, 50.5 });
    EXPECT_EQ(canvas.annotations().size(), 1) << "shrinking again keeps it";
    canvas.pointer.dragTo(true, { 80, 60 });
    canvas.pointer.endDrag();
    // The pointer is 30 across and 10 down from the press; the longer side sets the square, so the
    // height grows to 30.
    EXPECT_EQ(*canvas.annotations().first().shape.rect(), QRectF(50, 50, 30, 30)) << "Shift makes a square";
    EXPECT_EQ(canvas.model.selection(), canvas.annotations().first().id);
    EXPECT_EQ(canvas.steps(), 1) << "the drag is one step";
    EXPECT_EQ(canvas.annotations().first().style, canvas.model.style());
}

TEST(AnnotationInteractor, PressesResolveByToolAndPlace)
{
    const Annotation box = rectangle({ 100, 100, 200, 100 }, 4);
    const Annotation marker = highlight({ { 400, 400 }, { 500, 400 } }, 20);
    const Annotation hidden = blur({ 600, 100, 200, 200 });
    // One press and its expected outcome: moves holds the id of the annotation the drag should
    // shift, or nothing when the drag should draw a new one.
    struct Case {
        const char* name;
        EditorTool tool;
        QPointF press;
        std::optional<QUuid> moves;
    };
    // The screen point is 1 here, so the hit tolerance is 5 units: 101 lies 1 unit from the
    // rectangle's edge at 100, and 603 lies 3 from the blur's at 600. Drawing tools pick up a
    // shape by its edge only, so that new ones can be started inside it, and they ignore
    // highlights. Select also takes highlights and the inside of a blur.
    const Case cases[] = {
        { "on a rectangle's outline", EditorTool::rectangle, { 101, 150 }, box.id },
        { "inside a rectangle", EditorTool::rectangle, { 150, 150 }, std::nullopt },
        { "a highlight with a drawing tool", EditorTool::highlight, { 450, 400 }, std::nullopt },
        { "a highlight with select", EditorTool::select, { 450, 400 }, marker.id },
        { "inside a blur with the arrow", EditorTool::arrow, { 700, 200 }, std::nullopt },
        { "a blur's edge with the arrow", EditorTool::arrow, { 603, 200 }, hidden.id },
        { "inside a blur with select", EditorTool::select, { 700, 200 }, hidden.id },
    };
    for (const Case& c : cases) {
        Canvas canvas(document({ box, marker, hidden }));
        canvas.model.setTool(c.tool);
        // The offset is well past the 3 unit threshold, so a grabbed shape really moves and a new
        // one is large enough to appear.
        canvas.drag({ c.press, c.press + QPointF(30, 20) });
        if (c.moves) {
            EXPECT_EQ(canvas.annotations().size(), 3) << c.name;
            EXPECT_EQ(canvas.model.selection(), c.moves) << c.name;
            // The expected shape is taken from a fresh canvas with the same annotations, so it is
            // compared with what a model holds before any drag.
            const auto original = Canvas(document({ box, marker, hidden })).model.document().annotationWithID(*c.moves);
            EXPECT_EQ(canvas.model.document().annotationWithID(*c.moves)->shape, original->shape.offsetBy(30, 20)) << c.name;
        } else {
            EXPECT_EQ(canvas.annotations().size(), 4) << c.name << ": something new is drawn";
        }
        EXPECT_EQ(canvas.steps(), 1) << c.name;
    }
}

TEST(AnnotationInteractor, HandlesComeFirstInTheirOrder)
{
    // The selected ellipse's handle wins over the rectangle drawn above it.
    const Annotation oval = ellipse({ 100, 100, 100, 100 });
    const Annotation above = rectangle({ 101, 60, 40, 80 });
    Canvas canvas(document({ oval, above }));
    // Without a selection the press point belongs to the rectangle, whose left edge is at x 101.
    // This proves that the handle, not the drawing order, decides the drag below.
    ASSERT_EQ(canvas.pointer.annotationAt({ 101, 101 })->id, above.id);
    canvas.model.setSelection(oval.id);
    canvas.drag({ { 101, 101 }, { 81, 91 } });
    // The corner goes to the pointer itself rather than by the distance dragged, which would give
    // 80, 90. The opposite corner stays at 200, 200, so the size is 200 - 81 = 119 by 200 - 91 =
    // 109.
    EXPECT_EQ(*canvas.model.document().annotationWithID(oval.id)->shape.rect(), QRectF(81, 91, 119, 109));
    EXPECT_EQ(*canvas.model.document().annotationWithID(above.id), above);

    // On a rectangle 6 units wide several handles lie near; the first in order (top-left) wins.
    const Annotation narrow = rectangle({ 100, 100, 6, 60 });
    Canvas small(document({ narrow }));
    small.model.setSelection(narrow.id);
    // The top-left corner is about 3.2 units from the press, within the handle radius of 6.5. Both
    // sides change, 106 - 90 = 16 and 160 - 80 = 80, which shows that a corner was taken and not
    // the middle of an edge.
    small.drag({ { 103, 101 }, { 90, 80 } });
    EXPECT_EQ(*small.model.document().annotationWithID(narrow.id)->shape.rect(), QRectF(90, 80, 16, 80));
}

TEST(AnnotationInteractor, TextClicksAddEditOrMove)
{
    Canvas canvas(document());
    canvas.model.setTool(EditorTool::text);
    canvas.click({ 100.4, 50 });
    ASSERT_EQ(canvas.annotations().size(), 1);
    const Annotation added = canvas.annotations().first();
    // Half the line height of 17 above the click is 50 - 8.5 = 41.5, which lands on 42, and 100.4
    // lands on 100: origins are whole units.
    EXPECT_EQ(added.shape.text()->origin, QPointF(100, 42)) << "the first line centred on the click";
    EXPECT_EQ(canvas.model.editingText(), added.id);
    canvas.model.setEditingString(QStringLiteral("Note"));

    // A press while editing only ends the editing.
    canvas.click({ 500, 500 });
    EXPECT_FALSE(canvas.model.editingText());
    EXPECT_EQ(canvas.annotations().size(), 1);
    EXPECT_EQ(canvas.steps(), 1);

    // A click on the text with the text tool edits it, the caret at the press.
    const QPointF onText = added.shape.bounds().center();
    canvas.click(onText);
    EXPECT_EQ(canvas.model.editingText(), added.id);
    EXPECT_EQ(canvas.pointer.caretTarget, onText);
    canvas.model.commitEditing();
    canvas.pointer.caretTarget.reset();

    // Moving three screen points first moves it instead.
    canvas.drag({ onText, onText + QPointF(1, 1), onText + QPointF(3, 0) });
    EXPECT_FALSE(canvas.model.editingText());
    EXPECT_EQ(canvas.model.document().annotations.first().shape.text()->origin, QPointF(103, 42));

    // With select, a double click edits a text; on a rectangle it only selects.
    const Annotation box = rectangle({ 300, 300, 50, 50 });
    canvas.model.addAnnotation(box);
    canvas.model.setTool(EditorTool::select);
    canvas.click({ 300, 320 }, 1);
    canvas.click({ 300, 320 }, 2);
    EXPECT_EQ(canvas.model.selection(), box.id);
    EXPECT_FALSE(canvas.model.editingText());
    // The text was moved by 3 above, so the point has to follow it.
    canvas.click(onText + QPointF(3, 0), 2);
    EXPECT_EQ(canvas.model.editingText(), added.id);
}

TEST(AnnotationInteractor, CountersArePlacedAtThePress)
{
    Canvas canvas(document({ counter({ 10, 10 }, 4) }));
    canvas.model.setTool(EditorTool::counter);
    // A counter appears at the press, without waiting for the drag threshold, and is numbered
    // after the existing 4. The moves that follow carry it along within the same undo step.
    canvas.pointer.pointerDown(1, { 200, 200 });
    ASSERT_EQ(canvas.annotations().size(), 2);
    EXPECT_EQ(canvas.annotations().last().shape.counter()->number, 5);
    canvas.pointer.dragTo(false, { 210, 190 });
    canvas.pointer.endDrag();
    EXPECT_EQ(canvas.annotations().last().shape.counter()->center, QPointF(210, 190));
    EXPECT_EQ(canvas.model.selection(), canvas.annotations().last().id);
    EXPECT_EQ(canvas.steps(), 1);
}

TEST(AnnotationInteractor, ShiftChangedMidDragAppliesAtOnce)
{
    Canvas canvas(document());
    canvas.model.setTool(EditorTool::line);
    canvas.pointer.pointerDown(1, { 100, 100 });
    canvas.pointer.dragTo(false, { 200, 120 });
    EXPECT_EQ(canvas.annotations().first().shape.segment()->to, QPointF(200, 120));
    // Repeating the last point is how a change of Shift takes effect without pointer movement. It
    // works only if lastPoint gives the raw position: a snapped one would lose the y of 120, and
    // the line could not return to it.
    canvas.pointer.dragTo(true, canvas.pointer.lastPoint());
    EXPECT_EQ(canvas.annotations().first().shape.segment()->to.y(), 100) << "snapped without moving";
    canvas.pointer.dragTo(false, canvas.pointer.lastPoint());
    EXPECT_EQ(canvas.annotations().first().shape.segment()->to, QPointF(200, 120)) << "and released";
    canvas.pointer.endDrag();

    // Highlights keep points two screen points apart, on quarter units.
    canvas.model.setTool(EditorTool::highlight);
    // The second point is only 0.4 from the first and is dropped. The others are kept and rounded
    // to quarters, so 10.1 becomes 10 and 10.3 becomes 10.25.
    canvas.drag({ { 10.1, 10 }, { 10.5, 10 }, { 13, 10 }, { 20, 10.3 } });
    const Annotation stroke = canvas.annotations().last();
    EXPECT_EQ(stroke.shape.kind(), AnnotationShape::Kind::highlight);
    EXPECT_EQ(*stroke.shape.points(), (QList<QPointF> { { 10, 10 }, { 13, 10 }, { 20, 10.25 } }));
    EXPECT_NE(canvas.model.selection(), stroke.id) << "a finished highlight is not selected";
    EXPECT_EQ(canvas.steps(), 2);
}

TEST(AnnotationInteractor, CropDragsSetClampAndSettleTheCrop)
{
    Canvas canvas(document({}, { 100, 100 }));
    canvas.model.setTool(EditorTool::crop);
    canvas.pointer.pointerDown(1, { 10, 10 });
    canvas.pointer.dragTo(false, { 11, 11 });
    EXPECT_FALSE(canvas.model.document().crop) << "shorter than three screen points";
    // The pointer is above the image, so y is clamped to 0 and the crop spans 5 to 10 across and 0
    // to 10 down. Such a small crop may show during the drag but not outlast it.
    canvas.pointer.dragTo(false, { 5, -20 });
    EXPECT_EQ(canvas.model.document().crop, QRectF(5, 0, 5, 10)) << "live during the drag";
    canvas.pointer.endDrag();
    EXPECT_FALSE(canvas.model.document().crop) << "too small at the release: the crop before comes back";
    EXPECT_EQ(canvas.steps(), 0);

    canvas.drag({ { 10, 10 }, { 60, 50 } });
    EXPECT_EQ(canvas.model.document().crop, QRectF(10, 10, 50, 40));
    EXPECT_EQ(canvas.steps(), 1);
    // The press lies inside the crop, so the drag shifts it by 5 and -2: 10 + 5 = 15 and 10 - 2 =
    // 8, with the size unchanged.
    canvas.drag({ { 20, 20 }, { 25, 18 } });
    EXPECT_EQ(canvas.model.document().crop, QRectF(15, 8, 50, 40)) << "a press inside moves it";
    // The crop now ends at 65, 48, so this press is outside it and starts a new one of 5 by 5.
    canvas.drag({ { 90, 90 }, { 95, 95 } });
    EXPECT_EQ(canvas.model.document().crop, QRectF(15, 8, 50, 40)) << "a new crop too small restores the old one";
    // Dragging the crop's corners out to the image's covers it: the crop goes.
    canvas.drag({ { 15, 8 }, { -5, -5 } });
    canvas.drag({ { 65, 48 }, { 120, 120 } });
    EXPECT_FALSE(canvas.model.document().crop);

    // A move stops at the image's edge.
    Canvas wide(document({}, { 1000, 800 }));
    wide.model.setCrop(QRectF(100, 100, 400, 300));
    wide.model.setTool(EditorTool::crop);
    // A shift of 600 would put the right edge at 1100, so x stops at 1000 - 400 = 600 while y
    // still moves by 50. The crop keeps its size instead of being cut off.
    wide.drag({ { 300, 200 }, { 900, 250 } });
    EXPECT_EQ(wide.model.document().crop, QRectF(600, 150, 400, 300));
    wide.click({ 300, 200 }, 2);
    EXPECT_EQ(wide.model.tool(), EditorTool::arrow) << "a double click ends cropping";
}

TEST(AnnotationInteractor, KeysActOnTheSelectionAndPickTools)
{
    const Annotation box = rectangle({ 10, 10, 20, 20 });
    const Annotation note = text({ 100, 100 }, "Hi");
    Canvas canvas(document({ box, note }));
    // The result tells whether the key was used: true keeps it here, false passes it on.
    const auto key = [&](int k, Qt::KeyboardModifiers m = Qt::NoModifier, const QString& t = {}) {
        return canvas.pointer.handleKey(k, m, t);
    };
    // The key code is Key_A for every tool, so the choice can only come from the typed text.
    for (const EditorTool tool : EditorTool::allCases()) {
        canvas.model.setTool(EditorTool::arrow);
        EXPECT_TRUE(key(Qt::Key_A, Qt::NoModifier, tool.shortcutKey())) << tool.rawValue().toStdString();
        EXPECT_EQ(canvas.model.tool(), tool);
        EXPECT_EQ(EditorTool::fromShortcut(tool.shortcutKey()), tool);
    }
    canvas.model.setTool(EditorTool::arrow);
    EXPECT_TRUE(key(Qt::Key_R, Qt::ShiftModifier, "R"));
    EXPECT_EQ(canvas.model.tool(), EditorTool::rectangle) << "Shift-R is r";
    canvas.model.setTool(EditorTool::arrow);
    // Combinations with Control, Meta or Alt must be passed on. Two of them carry a plain r as
    // text, so the modifier alone has to rule them out.
    EXPECT_FALSE(key(Qt::Key_R, Qt::ControlModifier, "\x12"));
    EXPECT_FALSE(key(Qt::Key_R, Qt::MetaModifier, "r"));
    EXPECT_FALSE(key(Qt::Key_R, Qt::AltModifier, "r"));
    EXPECT_EQ(canvas.model.tool(), EditorTool::arrow);
    EXPECT_FALSE(key(Qt::Key_X, Qt::NoModifier, "x")) << "no tool: passed on";
    // The lookup itself is case-sensitive; Shift-R works above because handleKey deals with the
    // case.
    EXPECT_FALSE(EditorTool::fromShortcut("R"));

    // Arrows and Delete need a selection but are never passed on.
    EXPECT_TRUE(key(Qt::Key_Right));
    EXPECT_TRUE(key(Qt::Key_Delete));
    EXPECT_EQ(canvas.steps(), 0);
    canvas.model.setSelection(box.id);
    // Shift moves by 10 and the other presses by 1, from 10, 10: right to 20, up to y 9, left to x
    // 19. Each press is its own undo step.
    EXPECT_TRUE(key(Qt::Key_Right, Qt::ShiftModifier));
    EXPECT_TRUE(key(Qt::Key_Up, Qt::ControlModifier));
    EXPECT_TRUE(key(Qt::Key_Left));
    EXPECT_EQ(canvas.model.selectedAnnotation()->shape.rect()->topLeft(), QPointF(19, 9));
    EXPECT_EQ(canvas.steps(), 3);

    // Tab walks the drawing order and clears past the end; in crop it is passed on.
    EXPECT_TRUE(key(Qt::Key_Tab, Qt::NoModifier, "\t"));
    EXPECT_EQ(canvas.model.selection(), note.id);
    EXPECT_TRUE(key(Qt::Key_Tab, Qt::NoModifier, "\t"));
    EXPECT_FALSE(canvas.model.selection());
    // From no selection, stepping backwards starts at the last annotation drawn.
    EXPECT_TRUE(key(Qt::Key_Backtab, Qt::ShiftModifier));
    EXPECT_EQ(canvas.model.selection(), note.id);

    // Return edits a selected text and nothing else; Escape deselects.
    EXPECT_TRUE(key(Qt::Key_Return));
    EXPECT_EQ(canvas.model.editingText(), note.id);
    canvas.model.commitEditing();
    canvas.model.setSelection(box.id);
    // The key counts as used even though a rectangle has no text to edit.
    EXPECT_TRUE(key(Qt::Key_Enter));
    EXPECT_FALSE(canvas.model.editingText());
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_FALSE(canvas.model.selection());

    canvas.model.setTool(EditorTool::crop);
    // Both Return and Escape leave the crop tool for the arrow, so each needs the tool set again
    // first.
    EXPECT_FALSE(key(Qt::Key_Tab, Qt::NoModifier, "\t"));
    EXPECT_TRUE(key(Qt::Key_Return));
    EXPECT_EQ(canvas.model.tool(), EditorTool::arrow);
    canvas.model.setTool(EditorTool::crop);
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_EQ(canvas.model.tool(), EditorTool::arrow);

    canvas.model.setSelection(box.id);
    EXPECT_TRUE(key(Qt::Key_Backspace));
    EXPECT_FALSE(canvas.model.document().annotationWithID(box.id));
    EXPECT_FALSE(canvas.model.selection());
}

TEST(AnnotationInteractor, CursorsFollowTheTool)
{
    using C = AnnotationInteractor::Cursor;
    EXPECT_EQ(AnnotationInteractor::cursorFor(EditorTool::select), C::arrow);
    EXPECT_EQ(AnnotationInteractor::cursorFor(EditorTool::text), C::iBeam);
    EXPECT_EQ(AnnotationInteractor::cursorFor(EditorTool::highlight), C::highlighter);
    // The tools are listed by hand, so a newly added one is not covered until it is named here.
    for (const EditorTool tool : { EditorTool::arrow, EditorTool::rectangle, EditorTool::ellipse, EditorTool::line,
             EditorTool::counter, EditorTool::pixelate, EditorTool::blur, EditorTool::crop })
        EXPECT_EQ(AnnotationInteractor::cursorFor(tool), C::crosshair) << tool.rawValue().toStdString();
}

TEST(AnnotationInteractor, AbsurdDocumentsPassThroughWithoutHarm)
{
    // Duplicate ids, a counter at the largest number, coordinates of 1e300 and a padding of 1e12: every press,
    // drag, release and key on them ends without a crash, and the document stays readable.
    Annotation far = rectangle({ 1e300, -1e300, 1e300, 1e300 });
    Annotation twin = rectangle({ 10, 10, 30, 30 });
    // Two annotations share an id, so looking one up by id is ambiguous from here on.
    twin.id = far.id;
    // The counter already holds the largest number, so the one after it cannot be had by adding 1.
    AnnotationDocument d = document({ far, twin, counter({ 50, 50 }, std::numeric_limits<qint64>::max()),
        arrow({ 1e300, 1e300 }, { -1e300, 0 }), text({ 1e300, 5 }, "far"), highlight({ { 1e300, 1 }, { 2, 2 } }) });
    Background background;
    background.padding = 1e12;
    d.background = background;
    d.crop = QRectF(-1e300, 1e300, 1e300, -1e300);
    for (const EditorTool tool : EditorTool::allCases()) {
        // Every tool starts from the same document. At scale 1 this magnification makes a screen
        // point 1e300 units, still finite, so tolerances are as large as the coordinates.
        Canvas canvas(d, 1e-300);
        canvas.model.setTool(tool);
        canvas.model.setSelection(far.id);
        for (const QPointF& p : { QPointF(20, 20), QPointF(1e300, 1e300), QPointF(-1e300, 5), QPointF(50, 50) }) {
            canvas.pointer.pointerDown(1, p);
            canvas.pointer.dragTo(true, p * 2);
            // The distance from a press at -1e300 to this point is beyond the range of a double
            // and becomes infinite.
            canvas.pointer.dragTo(false, QPointF(std::numeric_limits<double>::max(), 1));
            canvas.pointer.endDrag();
            canvas.pointer.pointerDown(2, p);
            canvas.pointer.endDrag();
        }
        for (const int k : { Qt::Key_Right, Qt::Key_Tab, Qt::Key_Return, Qt::Key_Delete, Qt::Key_Escape })
            canvas.pointer.handleKey(k, Qt::ShiftModifier, {});
        canvas.model.setPaddingPoints(1e300);
        // The annotations may have changed under the keys above; value gives a default annotation
        // for an empty list, where first would not be allowed.
        canvas.model.setSelection(canvas.model.document().annotations.value(0).id);
        canvas.model.moveSelection(1e300, 1e300);
        // Undoing everything must bring back the original number of annotations, whatever the
        // gestures added or deleted.
        while (canvas.model.canUndo())
            canvas.model.undo();
        EXPECT_EQ(canvas.model.document().annotations.size(), d.annotations.size()) << tool.rawValue().toStdString();
    }
}
