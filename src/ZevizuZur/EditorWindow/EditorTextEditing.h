#pragma once

#include "ZevizuZur/EditorWindow/EditorKeys.h"

class AnnotationView;

/// The window's keys and Copy item on a text being edited in place on the canvas.
namespace EditorTextEditing {

/// Whether a text is being edited in place and its editor has the keyboard.
bool isEditing(const AnnotationView& annotations);
/// One of the text effects of the key table: typing undo and redo, cut, copy, paste, select all.
void perform(AnnotationView& annotations, EditorKeys::Effect effect);
/// Copies the edited text's selection.
void copy(AnnotationView& annotations);

} // namespace EditorTextEditing
