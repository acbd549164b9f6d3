/*
 * Exercises the editor's undo history on its own, then the model that holds a document, its
 * current styles and its selection, with small documents built in memory. Most expectations count
 * something: undo steps, callbacks or signals, so an extra or lost one fails even when the final
 * document is right. Changes go through the model's setters; each one that alters the document
 * becomes a snapshot step, unless an open interaction gathers several into one. Points from the
 * defaults are multiplied by the document's scale, which is why many cases use scale 2. The last
 * test needs a running event loop, because view refreshes are queued.
 */
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "ZevizuZur/EditorModel/ModelRefresh.h"
#include "ZevizuZur/EditorModel/SnapshotUndoStack.h"
#include "ZevizuZur/BackgroundPresets.h"
#include "ZevizuZur/EditorTestDocuments.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

using namespace EditorTestDocuments;

namespace {

EditorDefaults defaultsWith(LineWidth stroke, LineWidth highlighter, TextSize size)
{
    EditorDefaults defaults;
    defaults.lineWidth = stroke;
    defaults.highlightWidth = highlighter;
    defaults.textSize = size;
    return defaults;
}

Background gradientBackground()
{
    Background background;
    // Index 1 means the preset list must hold at least two gradients; the start-up test compares
    // against the same entry.
    background.fill = BackgroundFill::gradient(BackgroundPresets::gradients().at(1));
    background.padding = 20;
    return background;
}

} // namespace

TEST(SnapshotUndoStack, FilesEachStepByWhenItIsRegistered)
{
    SnapshotUndoStack stack;
    stack.setLevelsOfUndo(3);
    QStringList ran;
    // Each undo action registers its counterpart, as the model's snapshot restore does.
    std::function<void(QString)> step = [&](QString name) {
        // The name is captured by value because the action outlives this call, while step and ran
        // are captured by reference and must outlive the stack's use of them. Undoing "d"
        // therefore registers "d'", and redoing that registers "d''".
        stack.registerUndo([&, name]() {
            ran.append(name);
            step(name + QLatin1Char('\''));
        });
    };
    for (const char* name : { "a", "b", "c", "d" })
        step(QString::fromLatin1(name));
    // With a limit of 3, registering a, b, c and d leaves b, c and d.
    EXPECT_EQ(stack.undoCount(), 3) << "the oldest of four steps is dropped";
    stack.undo();
    EXPECT_EQ(ran, QStringList { "d" });
    EXPECT_EQ(stack.undoCount(), 2);
    EXPECT_EQ(stack.redoCount(), 1) << "registered during undo: a redo step";
    stack.redo();
    EXPECT_EQ(ran.last(), "d'");
    EXPECT_EQ(stack.undoCount(), 3) << "registered during redo: an undo step";
    EXPECT_EQ(stack.redoCount(), 0);
    // This undo is here to put a step on the redo stack, so that the registration after it has
    // something to clear.
    stack.undo();
    EXPECT_TRUE(stack.canRedo());
    step(QStringLiteral("e"));
    EXPECT_FALSE(stack.canRedo()) << "registered at any other time: the redo stack is cleared";

    // A group is one step whose actions run last first; an empty group is no step.
    SnapshotUndoStack grouped;
    QStringList order;
    grouped.beginUndoGrouping();
    grouped.registerUndo([&]() { order.append("first"); });
    grouped.registerUndo([&]() { order.append("second"); });
    // The two actions are already registered, but they only become a step once the group is
    // closed.
    EXPECT_FALSE(grouped.canUndo()) << "nothing to undo while a group is open";
    grouped.endUndoGrouping();
    grouped.beginUndoGrouping();
    grouped.endUndoGrouping();
    EXPECT_EQ(grouped.undoCount(), 1);
    grouped.undo();
    EXPECT_EQ(order, (QStringList { "second", "first" }));
}

TEST(EditorModel, StartsFromTheDefaultsAtTheDocumentsScale)
{
    struct Case {
        double scale;
        double stroke, highlighter, text;
    };
    // A size is its points times the scale, but a scale below 1 counts as 1. Medium is 4 points: 8
    // at scale 2, and still 4 at 0.5, where plain multiplication would give 2. The highlighter and
    // the text follow the same rule, 12 to 24 and 32 to 64.
    for (const Case& c : { Case { 2, 8, 24, 64 }, Case { 0.5, 4, 12, 32 }, Case { 1, 4, 12, 32 } }) {
        EditorModel model(document({}, { 100, 100 }, c.scale), defaultsWith(LineWidth::medium, LineWidth::thin, TextSize::large), false);
        EXPECT_EQ(model.style().lineWidth, c.stroke) << c.scale;
        EXPECT_EQ(model.highlightStyle().lineWidth, c.highlighter) << c.scale;
        EXPECT_EQ(model.textSize(), c.text) << c.scale;
        EXPECT_EQ(model.tool(), EditorTool::arrow);
        EXPECT_FALSE(model.canUndo() || model.canRedo() || model.hasUnsavedChanges());
    }
    // A document with a gradient background keeps it for turning off and on, and remembers its gradient.
    AnnotationDocument withBackground = document();
    withBackground.background = gradientBackground();
    const EditorDefaults defaults;
    EditorModel model(withBackground, defaults, false);
    // The document's own background wins over the defaults as the one kept for later, and only its
    // gradient is remembered; the solid colour, which a gradient does not supply, still comes from
    // the defaults.
    EXPECT_EQ(model.backgroundWhenOff(), *withBackground.background);
    EXPECT_EQ(model.lastGradient, BackgroundPresets::gradients().at(1));
    EXPECT_EQ(model.lastSolidColor, defaults.background.solidColor);
    // Without a background in the document, the kept one is built from the defaults at the
    // document's scale, here 2.
    EditorModel plain(document({}, { 100, 100 }, 2), defaults, true);
    EXPECT_EQ(plain.backgroundWhenOff(), defaults.background.background(2));
    EXPECT_TRUE(plain.isTransparent());
}

TEST(EditorModel, CropToolRemembersTheToolBeforeIt)
{
    const Annotation box = rectangle({ 10, 10, 50, 50 });
    EditorModel model(document({ box }), EditorDefaults(), false);
    model.setTool(EditorTool::ellipse);
    model.setSelection(box.id);
    model.setTool(EditorTool::crop);
    EXPECT_FALSE(model.selection()) << "entering crop clears the selection";
    EXPECT_EQ(model.toolBeforeCrop, EditorTool::ellipse);
    // Ending the crop returns to the remembered tool, and the call after it shows that it has no
    // effect outside cropping.
    model.endCropping();
    EXPECT_EQ(model.tool(), EditorTool::ellipse);
    model.endCropping();
    EXPECT_EQ(model.tool(), EditorTool::ellipse) << "not cropping: nothing";

    model.setTool(EditorTool::crop);
    model.setTool(EditorTool::arrow);
    EXPECT_EQ(model.toolBeforeCrop, EditorTool::ellipse) << "leaving crop by another tool leaves it";
    model.setTool(EditorTool::crop);
    EXPECT_EQ(model.toolBeforeCrop, EditorTool::arrow);
    // Forces the one value that would make endCropping return to crop itself; select is the
    // fallback, so cropping can always be left.
    model.toolBeforeCrop = EditorTool::crop;
    model.endCropping();
    EXPECT_EQ(model.tool(), EditorTool::select);

    // The current tool written again does nothing at all: no signal, no commit of a text edit.
    model.setTool(EditorTool::text);
    // Adding a text also opens it for editing, which gives the repeated setTool something it could
    // wrongly commit.
    const QUuid typed = model.addText({ 5, 5 });
    QSignalSpy tools(&model, &EditorModel::toolChanged);
    model.setTool(EditorTool::text);
    EXPECT_EQ(tools.count(), 0);
    EXPECT_EQ(model.editingText(), typed);
    model.setTool(EditorTool::select);
    EXPECT_FALSE(model.editingText()) << "a real switch commits the edit";
    EXPECT_FALSE(model.document().annotationWithID(typed)) << "and a blank text goes";
}

TEST(EditorModel, SelectingTakesOverTheStyleByKind)
{
    const Annotation box = make(AnnotationShape::rectangle({ 0, 0, 10, 10 }), 9, blue);
    Annotation label = text({ 0, 0 }, "x", 33);
    // Only the shape is replaced, so the label keeps its id and its blue style while gaining a
    // background text style.
    label.shape = AnnotationShape::text(TextContent { { 0, 0 }, "x", 33, TextStyle::background });
    const Annotation number = counter({ 50, 50 }, 3, 27);
    const Annotation marker = highlight({ { 0, 0 }, { 40, 0 } }, 30);
    const Annotation hidden = blur({ 0, 0, 20, 20 });
    EditorModel model(document({ box, label, number, marker, hidden }), EditorDefaults(), false);
    const AnnotationStyle start = model.style();

    model.setSelection(box.id);
    EXPECT_EQ(model.style(), box.style) << "shapes give their whole style";
    // Puts the starting style back, since the box was blue too and the label's colour could not
    // otherwise be seen to arrive.
    model.setStyle(start);
    model.setSelection(label.id);
    EXPECT_EQ(model.style(), (AnnotationStyle { blue, start.lineWidth })) << "text keeps the line width";
    EXPECT_EQ(model.textSize(), 33);
    EXPECT_EQ(model.textStyle(), TextStyle::background);
    // Changes the model's current text style only. The label is still selected, yet its text in
    // the document stays as it was, which is why nothing can be undone at the end. It also makes
    // the value differ from the label's, so the counter check below means something.
    model.writeTextStyle(TextStyle::plain);
    model.setSelection(number.id);
    EXPECT_EQ(model.textSize(), 27);
    EXPECT_EQ(model.textStyle(), TextStyle::plain) << "a counter keeps the text style";
    model.setSelection(marker.id);
    EXPECT_EQ(model.highlightStyle(), marker.style);
    const AnnotationStyle before = model.style();
    const AnnotationStyle highlightBefore = model.highlightStyle();
    // A blur has no style to hand over, so both current styles must come through unchanged and no
    // style control applies to it.
    model.setSelection(hidden.id);
    EXPECT_EQ(model.style(), before);
    EXPECT_EQ(model.highlightStyle(), highlightBefore);
    EXPECT_EQ(model.styleUse(), StyleUse());

    // The style is written with a signal even when it stays; the same id again re-runs the rule.
    QSignalSpy styles(&model, &EditorModel::styleChanged);
    QSignalSpy selections(&model, &EditorModel::selectionChanged);
    // The first call moves the selection from the blur to the box, the second repeats it: two
    // style signals but a single selection signal.
    model.setSelection(box.id);
    model.setSelection(box.id);
    EXPECT_EQ(styles.count(), 2);
    EXPECT_EQ(selections.count(), 1);
    // An id no annotation has leaves nothing selected; taking over a style records nothing.
    model.setSelection(QUuid::createUuid());
    EXPECT_FALSE(model.selection());
    EXPECT_FALSE(model.canUndo());
    EXPECT_EQ(model.defaults, EditorDefaults());
}

TEST(EditorModel, StyleChangesReachCurrentStyleDefaultsAndSelection)
{
    const Annotation marker = highlight({ { 0, 0 }, { 40, 0 } }, 30);
    const Annotation number = counter({ 50, 50 }, 1);
    const Annotation box = rectangle({ 0, 0, 10, 10 });
    EditorModel model(document({ marker, number, box }, { 200, 200 }, 2), EditorDefaults(), false);
    int told = 0;
    model.onDefaultsChange = [&](const EditorDefaults&) { ++told; };

    // With nothing selected the tool decides which style a colour goes to: the highlighter has its
    // own current style and its own default, apart from those the shapes use.
    model.setTool(EditorTool::highlight);
    model.setColor(blue);
    EXPECT_EQ(model.highlightStyle().color, blue);
    EXPECT_EQ(model.defaults.highlightColor, blue);
    EXPECT_NE(model.style().color, blue);
    EXPECT_EQ(model.defaults.color, EditorDefaults().color);
    EXPECT_FALSE(model.canUndo()) << "nothing selected: the document stays";

    model.setTool(EditorTool::arrow);
    model.setSelection(marker.id);
    // The selection outranks the tool here: the arrow is active, but the selected highlight sends
    // the next colour to the highlighter style.
    EXPECT_TRUE(model.usesHighlightStyle());
    model.setColor(red);
    EXPECT_EQ(model.document().annotationWithID(marker.id)->style.color, red);
    EXPECT_EQ(model.undoManager().undoCount(), 1);

    model.setSelection(number.id);
    // The current style and the default change even though the selected counter cannot take the
    // value, so the callback runs without an undo step.
    model.setTextStyle(TextStyle::background);
    EXPECT_EQ(model.textStyle(), TextStyle::background);
    EXPECT_EQ(model.defaults.textStyle, TextStyle::background);
    EXPECT_EQ(model.undoManager().undoCount(), 1) << "a counter has no text style";
    // Large is 32 points, so the counter gets 32 × 2 = 64 at this document's scale.
    model.setTextSize(TextSize::large);
    EXPECT_EQ(model.document().annotationWithID(number.id)->shape.counter()->fontSize, 64);

    model.setSelection(box.id);
    model.setLineWidth(LineWidth::thick);
    EXPECT_EQ(model.document().annotationWithID(box.id)->style.lineWidth, 16);
    EXPECT_EQ(model.currentLineWidth(), LineWidth::thick);
    // The three steps are the marker's colour, the counter's size and the box's line width.
    EXPECT_EQ(model.undoManager().undoCount(), 3);
    // One call for each setter: two colours, a text style, a text size and a line width. Neither a
    // missing selection nor a selection that cannot use the value holds it back.
    EXPECT_EQ(told, 5);
}

TEST(EditorModel, ChangesAreStepsUnlessInAnInteraction)
{
    EditorModel model(document(), EditorDefaults(), false);
    int changes = 0;
    model.onDocumentChange = [&]() { ++changes; };
    // Each call appends a rectangle with a fresh x, so the document really differs and the change
    // is not dropped as equal.
    const auto add = [&](double x) {
        model.changeDocument([x](AnnotationDocument& d) { d.annotations.append(rectangle({ x, 0, 10, 10 })); });
    };
    add(0);
    add(20);
    EXPECT_EQ(model.undoManager().undoCount(), 2);
    EXPECT_EQ(changes, 2);

    changes = 0;
    model.beginInteraction();
    // Copied before anything moves, to compare with the stored snapshot after the second begin.
    const AnnotationDocument start = *model.interactionStart;
    add(40);
    model.beginInteraction();
    EXPECT_EQ(*model.interactionStart, start) << "a second begin keeps the first snapshot";
    add(60);
    EXPECT_TRUE(model.isInteracting());
    model.endInteraction();
    EXPECT_EQ(model.undoManager().undoCount(), 3) << "two changes in one interaction: one step";
    EXPECT_EQ(changes, 3) << "after each change, and once more for the step";
    // Begins are not counted: one end closes the interaction however many begins came before it,
    // and a further end records nothing.
    model.endInteraction();
    EXPECT_EQ(model.undoManager().undoCount(), 3);

    // A change that leaves the document equal records nothing and tells nobody.
    changes = 0;
    model.changeDocument([](AnnotationDocument&) {});
    model.setCrop(std::nullopt);
    EXPECT_EQ(model.undoManager().undoCount(), 3);
    EXPECT_EQ(changes, 0);

    // Undo back to the saved state leaves nothing unsaved.
    model.markSaved(document());
    // Three undos take back the interaction and the two single additions. The saved state is
    // compared by value, so a separately built but equal document counts as the saved one.
    model.undo();
    model.undo();
    model.undo();
    EXPECT_FALSE(model.hasUnsavedChanges());
    EXPECT_TRUE(model.canRedo());
}

TEST(EditorModel, KeepsTwoHundredSteps)
{
    EditorModel model(document(), EditorDefaults(), false);
    // The scale runs from 2 to 202 in 201 steps. With 200 kept, undoing all of them goes back 200
    // from 202 and stops at 2, and one redo gives 3.
    for (int i = 0; i < 201; ++i)
        model.changeDocument([i](AnnotationDocument& d) { d.scale = 2 + i; });
    int undone = 0;
    while (model.canUndo()) {
        model.undo();
        ++undone;
    }
    EXPECT_EQ(undone, 200);
    EXPECT_EQ(model.document().scale, 2) << "the first step is gone";
    EXPECT_TRUE(model.canRedo());
    model.redo();
    EXPECT_EQ(model.document().scale, 3);
}

TEST(EditorModel, UndoWaitsForDragsAndCommitsTyping)
{
    const Annotation box = rectangle({ 0, 0, 10, 10 });
    EditorModel model(document({ box }), EditorDefaults(), false);
    model.setSelection(box.id);
    model.moveSelection(5, 0);
    // The second move falls inside an interaction, so x is 10 but the step for it does not exist
    // until the interaction ends. Undoing at that moment would revert the earlier move and leave
    // the drag's snapshot out of line with the document.
    model.beginInteraction();
    model.moveSelection(5, 0);
    model.undo();
    EXPECT_EQ(model.document().annotations.first().shape.rect()->x(), 10) << "undo during a drag does nothing";
    model.endInteraction();
    model.undo();
    EXPECT_EQ(model.document().annotations.first().shape.rect()->x(), 5);

    // Undo while typing commits the text as one step and undoes that very step.
    const QUuid typed = model.addText({ 100, 100 });
    model.setEditingString(QStringLiteral("Hi"));
    EXPECT_EQ(model.document().annotationWithID(typed)->shape.text()->string, "Hi");
    // Two things happen in order: the open edit is committed, which records adding and typing
    // together, and then that new step is undone. Undoing without the commit would take back the
    // box's move instead.
    model.undo();
    EXPECT_FALSE(model.editingText());
    EXPECT_FALSE(model.document().annotationWithID(typed));
    EXPECT_FALSE(model.selection()) << "the selected text vanished with the undo";
    model.redo();
    EXPECT_TRUE(model.document().annotationWithID(typed));

    // A text added and committed blank leaves no step.
    const int steps = model.undoManager().undoCount();
    model.addText({ 1, 1 });
    // Spaces and a line break alone count as blank, so the commit removes the text; the document
    // then equals the snapshot from before it was added, and no step results.
    model.setEditingString(QStringLiteral("  \n"));
    model.commitEditing();
    EXPECT_EQ(model.undoManager().undoCount(), steps);
    EXPECT_FALSE(model.selection());
}

TEST(EditorModel, UndoKeepsASelectionThatStillExists)
{
    const Annotation kept = rectangle({ 0, 0, 10, 10 });
    const Annotation neighbour = rectangle({ 50, 0, 10, 10 });
    EditorModel model(document({ kept, neighbour }), EditorDefaults(), false);
    model.setSelection(neighbour.id);
    model.deleteSelection();
    // Selecting the other rectangle before the undo shows that a restore leaves the present
    // selection alone, rather than bringing back the one from when the step was made.
    model.setSelection(kept.id);
    model.undo();
    EXPECT_EQ(model.selection(), kept.id);
    const Annotation added = rectangle({ 90, 0, 10, 10 });
    model.addAnnotation(added);
    EXPECT_EQ(model.selection(), added.id);
    // The selected rectangle is gone from the restored document, so the selection must be dropped
    // instead of naming a missing id.
    model.undo();
    EXPECT_FALSE(model.selection());
    // canUndo and canRedo follow the history, also through the refresh queued after a restore.
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return model.canRedo() && !model.canUndo(); }));
}

TEST(EditorModel, MakesCountersAndEndsTextEdits)
{
    EditorModel empty(document(), EditorDefaults(), false);
    EXPECT_EQ(empty.makeCounter({ 1, 2 }).shape.counter()->number, 1);
    EXPECT_TRUE(empty.document().annotations.isEmpty()) << "made, not added";
    EditorModel numbered(document({ counter({ 0, 0 }, 1), counter({ 0, 0 }, 2), counter({ 0, 0 }, 5) }), EditorDefaults(), false);
    // The next number is the largest plus one, not the count plus one or the first gap: 1, 2 and 5
    // give 6.
    EXPECT_EQ(numbered.makeCounter({ 0, 0 }).shape.counter()->number, 6);
    EditorModel largest(document({ counter({ 0, 0 }, std::numeric_limits<qint64>::max()) }), EditorDefaults(), false);
    // At the largest 64-bit value the number stays put, since adding one would overflow a signed
    // integer.
    EXPECT_EQ(largest.makeCounter({ 0, 0 }).shape.counter()->number, std::numeric_limits<qint64>::max());

    EditorModel model(document(), EditorDefaults(), false);
    const QUuid typed = model.addText({ 3, 4 });
    EXPECT_EQ(model.selection(), typed);
    // Adding a text opens an interaction that lasts until the commit. That is how the insertion
    // and the typing end up as the single step checked below.
    EXPECT_TRUE(model.isInteracting());
    model.setEditingString(QStringLiteral("abc"));
    model.commitEditing();
    EXPECT_EQ(model.undoManager().undoCount(), 1);
    model.undo();
    EXPECT_TRUE(model.document().annotations.isEmpty());
}

TEST(EditorModel, DuplicateIdsActOnTheFirstAndRemoveAll)
{
    Annotation first = rectangle({ 0, 0, 10, 10 });
    Annotation second = rectangle({ 100, 0, 10, 10 });
    // Ids are expected to be unique, but a document may still hold two alike. Lookup and moving
    // take the first match, while deleting removes every match, so no hidden twin is left under
    // the same id.
    second.id = first.id;
    EditorModel model(document({ first, second }), EditorDefaults(), false);
    model.setSelection(first.id);
    EXPECT_EQ(model.selectedAnnotation()->shape.rect()->x(), 0);
    model.moveSelection(1, 0);
    EXPECT_EQ(model.document().annotations.at(0).shape.rect()->x(), 1);
    EXPECT_EQ(model.document().annotations.at(1).shape.rect()->x(), 100);
    model.deleteSelection();
    EXPECT_TRUE(model.document().annotations.isEmpty());
    model.undo();
    // The snapshot holds the whole document, so both annotations return, including their shared
    // id.
    EXPECT_EQ(model.document().annotations.size(), 2);
}

TEST(EditorModel, TurnsTheBackgroundOffAndOn)
{
    EditorModel model(document({}, { 100, 100 }, 2), EditorDefaults(), false);
    int told = 0;
    model.onDefaultsChange = [&](const EditorDefaults&) { ++told; };
    model.setFillKind(BackgroundDefaults::FillKind::solid);
    EXPECT_FALSE(model.hasBackground());
    EXPECT_FALSE(model.canUndo()) << "the fill of a background that is off does not change";
    model.setPaddingPoints(10);
    // While the background is off, panel setters touch neither the document nor the defaults.
    EXPECT_EQ(told, 0);

    model.setBackgroundShown(true);
    EXPECT_EQ(*model.document().background, model.backgroundWhenOff());
    model.setPaddingPoints(40);
    // The document stores pixels and the defaults store points: 40 points at scale 2 is 80 in the
    // background and 40 in the defaults.
    EXPECT_EQ(model.document().background->padding, 80);
    EXPECT_EQ(model.defaults.background.padding, 40);
    model.setBackgroundShown(false);
    EXPECT_FALSE(model.hasBackground());
    EXPECT_EQ(model.paddingPoints(), 40) << "the kept background is what the panel reads";
    model.setBackgroundShown(true);
    EXPECT_EQ(model.document().background->padding, 80);
    EXPECT_EQ(model.undoManager().undoCount(), 4) << "on, padding, off, on";
    EXPECT_EQ(told, 1) << "turning on and off changes no defaults";

    model.setFillKind(BackgroundDefaults::FillKind::solid);
    EXPECT_EQ(*model.document().background->fill.solidColor(), model.lastSolidColor);
    EXPECT_EQ(model.defaults.background.fillKind, BackgroundDefaults::FillKind::solid);
    EXPECT_EQ(model.undoManager().undoCount(), 5);

    // The same padding again: no step, no callback, no defaults.
    const int steps = model.undoManager().undoCount();
    told = 0;
    model.setPaddingPoints(40);
    EXPECT_EQ(model.undoManager().undoCount(), steps);
    EXPECT_EQ(told, 0);

    // Levels: clamped, scaled, and read back rounded.
    model.setShadowLevel(150);
    EXPECT_DOUBLE_EQ(model.document().background->shadow.opacity, 0.6);
    EXPECT_EQ(model.defaults.background.shadow, 100);
    model.setShadowLevel(50);
    const BackgroundShadow shadow = model.document().background->shadow;
    EXPECT_EQ(shadow.blur, 64);
    EXPECT_EQ(shadow.offset, QPointF(0, 24));
    EXPECT_DOUBLE_EQ(shadow.opacity, 0.3);
    // The level is read back from the opacity alone, even with no blur or offset: 0.45 / 0.6 is 75
    // %. Then 0.003 / 0.6 is 0.5 %, which rounds up to 1.
    model.setBackgroundShadow(0, 0, 0, 0.45);
    EXPECT_EQ(model.shadowLevel(), 75);
    model.setBackgroundShadow(0, 0, 0, 0.003);
    EXPECT_EQ(model.shadowLevel(), 1);

    // A slider drag is one step, remembered on every movement.
    const int before = model.undoManager().undoCount();
    told = 0;
    model.beginInteraction();
    for (int points = 1; points <= 5; ++points)
        model.setCornerPoints(points);
    model.endInteraction();
    // The interaction folds the five document changes into one step but does not hold back the
    // defaults, which are written for each of the five values.
    EXPECT_EQ(model.undoManager().undoCount(), before + 1);
    EXPECT_EQ(told, 5);
    EXPECT_EQ(model.defaults.background.corners, 5);
}

TEST(EditorModel, BackgroundNumbersFromDiskStayInRange)
{
    struct Case {
        double padding;
        qint64 points;
    };
    // Pixels become points by dividing by the scale of 2 and rounding: 25 gives 12.5, so 13, and
    // 1e12 gives 500000000000. Values beyond the 64-bit range stop at its ends and NaN becomes 0,
    // because converting either straight to an integer is undefined in C++.
    for (const Case& c : { Case { 1e300, std::numeric_limits<qint64>::max() }, Case { -1e300, std::numeric_limits<qint64>::min() },
             Case { 1e12, 500000000000 }, Case { std::nan(""), 0 }, Case { 25, 13 } }) {
        AnnotationDocument d = document({}, { 100, 100 }, 2);
        Background background;
        background.padding = c.padding;
        background.cornerRadius = c.padding;
        d.background = background;
        EditorModel model(d, EditorDefaults(), false);
        EXPECT_EQ(model.paddingPoints(), c.points) << c.padding;
        EXPECT_EQ(model.cornerPoints(), c.points) << c.padding;
        // NaN fails every ordered comparison, so an ordinary clamp can let it through; the level
        // must come out as 0.
        model.setShadowLevel(std::nan(""));
        EXPECT_EQ(model.shadowLevel(), 0);
    }
}

TEST(EditorModel, EqualWritesSignalNothingAndViewsRefreshOnceAfterChanges)
{
    EditorModel model(document(), EditorDefaults(), false);
    QSignalSpy changed(&model, &EditorModel::changed);
    // Each of these writes the value already held, and none may raise the general change signal.
    model.setFlash(std::nullopt);
    model.setShowsBackgroundPanel(false);
    model.setDocument(model.document());
    model.setBackgroundWhenOff(model.backgroundWhenOff());
    model.writeTextSize(model.textSize());
    EXPECT_EQ(changed.count(), 0);

    QObject owner;
    int refreshes = 0;
    // Watches only the document and the tool, so the flash written below may change freely without
    // a refresh.
    new ModelRefresh(&model, { EditorModel::Property::document, EditorModel::Property::tool }, [&]() { ++refreshes; }, &owner);
    model.setTool(EditorTool::rectangle);
    model.changeDocument([](AnnotationDocument& d) { d.annotations.append(rectangle({ 0, 0, 5, 5 })); });
    model.setFlash(QStringLiteral("Copied"));
    EXPECT_EQ(refreshes, 0) << "never during the change";
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return refreshes == 1; }));
    // Keeps the event loop going a little longer, so that a second refresh queued by mistake would
    // have time to run and be counted.
    TestEnvironment::processEvents(20);
    EXPECT_EQ(refreshes, 1) << "two changes, one refresh";
    model.setFlash(std::nullopt);
    TestEnvironment::processEvents(20);
    EXPECT_EQ(refreshes, 1) << "properties not watched";
    model.setTool(EditorTool::line);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return refreshes == 2; })) << "watching goes on";
}
