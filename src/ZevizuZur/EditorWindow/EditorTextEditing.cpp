/*
 * Carries out key effects on the text item being edited on the canvas. Undo and redo go straight
 * to the typing history, while the clipboard commands and select all reach the item as synthetic
 * Ctrl key presses sent through its scene. Without an edited text the calls do nothing.
 */
#include "ZevizuZur/EditorWindow/EditorTextEditing.h"

#include "ZevizuZur/EditorCanvas/AnnotationView.h"
#include "ZevizuZur/EditorCanvas/CanvasTextView.h"
#include "ZevizuZur/EditorModel/EditorModel.h"

#include <QGraphicsScene>
#include <QKeyEvent>
#include <QTextDocument>

namespace EditorTextEditing {

namespace {

/// Gives the text editor the key of a standard command, so that its own cut, copy, paste (plain text only) and
/// select all run.
void send(CanvasTextView& text, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
    if (QGraphicsScene* scene = text.scene())
        scene->sendEvent(&text, &press);
}

} // namespace

bool isEditing(const AnnotationView& annotations)
{
    return annotations.textView != nullptr && annotations.textView->hasFocus();
}

void perform(AnnotationView& annotations, EditorKeys::Effect effect)
{
    CanvasTextView* text = annotations.textView;
    if (!text)
        return;
    switch (effect) {
    case EditorKeys::Effect::typingUndo:
        text->typingUndo()->undo();
        return;
    case EditorKeys::Effect::typingRedo:
        text->typingUndo()->redo();
        return;
    case EditorKeys::Effect::textCut:
        send(*text, Qt::Key_X);
        return;
    case EditorKeys::Effect::textCopy:
        send(*text, Qt::Key_C);
        return;
    case EditorKeys::Effect::textPaste:
        send(*text, Qt::Key_V);
        return;
    case EditorKeys::Effect::textSelectAll:
        send(*text, Qt::Key_A);
        return;
    // Swallow and the window's own effects end here without touching the text.
    default:
        return;
    }
}

void copy(AnnotationView& annotations)
{
    // Focus is not required here, unlike in isEditing: an existing text editor is enough.
    if (annotations.textView)
        send(*annotations.textView, Qt::Key_C);
}

} // namespace EditorTextEditing
