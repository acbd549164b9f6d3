/*
 * Drives the in-place text editor of the canvas through a real model and view, and checks what
 * typing, restyling, pasting and closing leave in the document. Keys go straight to the editor
 * item, and the results are read back from the model, from the item itself or from rendered
 * pixels. The editor appears and disappears through the event loop after the model's editing state
 * changes, so a test has to wait for it before it sends keys or reads it. Undo has two levels
 * here: the editor's own while it is open, and the document's once it has closed.
 */
#include "ZevizuZur/EditorCanvas/AnnotationView.h"
#include "ZevizuZur/EditorCanvas/CanvasContentView.h"
#include "ZevizuZur/EditorCanvas/CanvasTextView.h"
#include "ZevizuZur/EditorCanvas/EditorCanvasView.h"
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "ZevizuZur/EditorTestDocuments.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace EditorTestDocuments;
using TestEnvironment::waitUntil;

namespace {

QImage textViewWhiteImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

/// A canvas on a 400 × 300 image, at magnification 1.
struct TextCanvas {
    // Declared before the view, which keeps working on a pointer to it: members are built in this
    // order and destroyed in reverse.
    EditorModel model;
    EditorCanvasView view;
    explicit TextCanvas(const QList<Annotation>& annotations = {})
        : model(document(annotations, { 400, 300 }), EditorDefaults(), false)
        , view(&model, textViewWhiteImage(400, 300))
    {
        // Fitting goes off first, so that the magnification of 1 is not replaced by a fitted one.
        view.isFitting = false;
        view.setMagnification(1);
    }
    AnnotationView& layer() { return *view.annotationView(); }
    // Null while no text is being edited. It is looked up afresh on each call, because an editor
    // may be replaced by another.
    CanvasTextView* editor() { return layer().textView; }
    void key(int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Sent to the item through the scene, so the window needs neither to be shown nor to have
        // the focus.
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        view.scene()->sendEvent(editor(), &press);
    }
    void type(const QString& letters)
    {
        // The key code of "a" is 97 here, not Qt::Key_A, which is 65; the letter itself travels in
        // the event's text.
        for (const QChar c : letters)
            key(c.unicode(), QString(c));
    }
    /// The text tool's press on empty canvas, then the editor it opens.
    CanvasTextView* newText(const QPointF& at)
    {
        model.setTool(EditorTool::text);
        layer().interactor().pointerDown(1, at);
        layer().interactor().endDrag();
        // EXPECT rather than ASSERT, as the method returns a value; on a timeout it reports the
        // failure and returns null.
        EXPECT_TRUE(waitUntil([&] { return editor() != nullptr; }));
        return editor();
    }
    bool closed()
    {
        return waitUntil([&] { return editor() == nullptr; });
    }
    /// What the canvas shows over the image's area.
    QImage grab()
    {
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        // Source and target are the same size, so nothing is scaled, and what the scene leaves
        // unpainted stays white.
        view.scene()->render(&painter, QRectF(0, 0, 400, 300), QRectF(0, 0, 400, 300));
        return image;
    }
};

} // namespace

TEST(CanvasTextView, EscapeOnANewEmptyTextLeavesNoTrace)
{
    TextCanvas canvas;
    canvas.newText({ 100, 100 });
    // The empty annotation is already in the document while its editor is open, so Escape has to
    // take it out again.
    ASSERT_EQ(canvas.model.document().annotations.size(), 1);
    canvas.key(Qt::Key_Escape);
    ASSERT_TRUE(canvas.closed());
    EXPECT_TRUE(canvas.model.document().annotations.isEmpty());
    EXPECT_FALSE(canvas.model.canUndo());
    EXPECT_FALSE(canvas.model.selection());
    EXPECT_FALSE(canvas.model.editingText());
}

TEST(CanvasTextView, TypingIsOneStepAndItsOwnUndoStaysInside)
{
    TextCanvas canvas;
    canvas.newText({ 100, 100 });
    canvas.type("abc");
    // Kept now, because the model names no edited text once the editor has closed.
    const QUuid id = *canvas.model.editingText();
    EXPECT_EQ(canvas.model.document().annotationWithID(id)->shape.text()->string, "abc");

    // Ctrl+Z inside the text undoes typing; the document follows and its own history stays empty.
    canvas.key(Qt::Key_Z, {}, Qt::ControlModifier);
    // One undo takes back all three letters, not just the last.
    EXPECT_EQ(canvas.editor()->text(), "");
    EXPECT_EQ(canvas.model.document().annotationWithID(id)->shape.text()->string, "");
    EXPECT_FALSE(canvas.model.canUndo());
    canvas.key(Qt::Key_Z, {}, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(canvas.model.document().annotationWithID(id)->shape.text()->string, "abc");

    canvas.key(Qt::Key_Escape);
    ASSERT_TRUE(canvas.closed());
    EXPECT_TRUE(canvas.model.canUndo());
    // The whole session is a single step: undoing it removes the annotation itself, and no step is
    // left for the typing.
    canvas.model.undo();
    EXPECT_TRUE(canvas.model.document().annotations.isEmpty());
    EXPECT_FALSE(canvas.model.canUndo());
}

TEST(CanvasTextView, RestylingNeverReportsAChange)
{
    const TextContent content { { 10, 20 }, "Hi", 20, TextStyle::plain };
    CanvasTextView view(QUuid::createUuid(), content, red);
    int changes = 0;
    view.onChange = [&](const QString&) { ++changes; };
    // Only place, size, style and colour are taken over; the string "ignored" must not replace
    // "Hi".
    view.applyStyle(TextContent { { 30, 40 }, "ignored", 32, TextStyle::background }, blue);
    view.applyStyle(TextContent { { 30, 40 }, "ignored", 32, TextStyle::plain }, red);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(view.text(), "Hi");
    EXPECT_EQ(view.pos(), CanvasTextView::placeFor(TextContent { { 30, 40 }, "", 32, TextStyle::plain }));
    EXPECT_FALSE(view.typingUndo()->isUndoAvailable());

    // A real key press does report, which shows that the zero above does not come from a callback
    // that is not connected.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QGraphicsScene scene;
    scene.addItem(&view);
    scene.sendEvent(&view, &press);
    EXPECT_EQ(changes, 1);
    // The scene deletes the items it still holds, and this one lives on the stack, so it must
    // leave before the scene ends.
    scene.removeItem(&view);
}

TEST(CanvasTextView, EditedLettersCoverTheRenderedPixels)
{
    for (const TextStyle style : { TextStyle::plain, TextStyle::background }) {
        // A fractional origin and a second line bring out differences in rounding and line spacing
        // between the editor and the renderer.
        Annotation hello = text({ 40.3, 60.7 }, "Ciao\nmondo", 27);
        hello.shape = AnnotationShape::text(TextContent { { 40.3, 60.7 }, "Ciao\nmondo", 27, style });
        TextCanvas canvas({ hello });
        // Taken before editing starts, while the annotation layer still draws the text itself.
        const QImage rendered = canvas.grab();
        canvas.model.beginTextEditing(hello.id);
        ASSERT_TRUE(waitUntil([&] { return canvas.editor() != nullptr; }));
        // Without the caret, which blinks.
        canvas.editor()->clearFocus();
        canvas.editor()->setTextInteractionFlags(Qt::NoTextInteraction);
        const QImage edited = canvas.grab();
        EXPECT_EQ(edited, rendered) << int(style);
    }
}

TEST(CanvasTextView, PastesArePlainText)
{
    TextCanvas canvas;
    canvas.newText({ 100, 100 });
    auto* rich = new QMimeData;
    rich->setHtml("<b style='color:green'>bold</b> <img src='x.png'>");
    rich->setText("bold");
    // The clipboard takes ownership of the data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(rich);
    canvas.key(Qt::Key_V, {}, Qt::ControlModifier);
    EXPECT_EQ(canvas.model.document().annotationWithID(*canvas.model.editingText())->shape.text()->string, "bold");
    // Qt writes the CSS colour green as #008000 in its HTML.
    EXPECT_FALSE(canvas.editor()->document()->toHtml().contains("color:#008000"));

    auto* picture = new QMimeData;
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    picture->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(picture);
    canvas.key(Qt::Key_V, {}, Qt::ControlModifier);
    // The picture brings no text, so the paste leaves the earlier "bold" as it was.
    EXPECT_EQ(canvas.editor()->text(), "bold");
}

TEST(CanvasTextView, FollowsTheEditedTextAndGoesWhenItDoes)
{
    const Annotation hello = text({ 50, 50 }, "Hello");
    const Annotation other = text({ 50, 150 }, "Other");
    TextCanvas canvas({ hello, other });
    // Set before editing begins, since the opening editor uses it up. One unit right of the text's
    // left edge puts the caret before the "H", at 0.
    canvas.layer().caretTarget() = QPointF(51, 60);
    canvas.model.beginTextEditing(hello.id);
    ASSERT_TRUE(waitUntil([&] { return canvas.editor() != nullptr; }));
    CanvasTextView* first = canvas.editor();
    EXPECT_EQ(first->caretPosition(), 0);
    EXPECT_FALSE(canvas.layer().caretTarget());

    // A restyle from the toolbar keeps the same editor and its text.
    canvas.model.setTextSize(TextSize::large);
    EXPECT_TRUE(waitUntil([&] { return first->appliedStyle()->fontSize == 32; }));
    EXPECT_EQ(canvas.editor(), first);

    canvas.model.beginTextEditing(other.id);
    ASSERT_TRUE(waitUntil([&] { return canvas.editor() != first && canvas.editor() != nullptr; }));
    EXPECT_EQ(canvas.editor()->annotationID, other.id);
    // With no caret target left, the caret goes to the end: "Other" has 5 letters.
    EXPECT_EQ(canvas.editor()->caretPosition(), 5);

    canvas.model.commitEditing();
    EXPECT_TRUE(canvas.closed());
}
