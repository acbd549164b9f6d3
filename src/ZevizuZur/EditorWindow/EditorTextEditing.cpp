#include "ZevizuZur/EditorWindow/EditorTextEditing.h"

#include "ZevizuZur/EditorCanvas/AnnotationView.h"
#include "ZevizuZur/EditorModel/EditorModel.h"

namespace EditorTextEditing {

// Stand-in: the in-place text editor is not on the canvas yet; a text counts as edited while the model edits one,
// and the text keys are handled without acting on it.
bool isEditing(const AnnotationView& annotations)
{
    return annotations.textView != nullptr && annotations.model() && annotations.model()->editingText().has_value();
}

void perform(AnnotationView&, EditorKeys::Effect) { }

void copy(AnnotationView&) { }

} // namespace EditorTextEditing
