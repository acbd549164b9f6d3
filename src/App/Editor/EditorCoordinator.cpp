#include "App/Editor/EditorCoordinator.h"

#include "CoreKit/Log.h"
#include "PostCaptureKit/PreviewContent.h"

EditorCoordinator::EditorCoordinator(std::shared_ptr<DocumentStoring> library)
    : library(std::move(library))
{
}

void EditorCoordinator::open(const EditorInput& input)
{
    Log::app().info(QStringLiteral("Stand-in: editor, %1×%2 px image not opened")
                        .arg(input.image.width())
                        .arg(input.image.height()));
}

QCoro::Task<> EditorCoordinator::edit(PreviewContent capture)
{
    Log::app().info(QStringLiteral("Stand-in: editor, card of %1×%2 px not opened")
                        .arg(capture.image.width())
                        .arg(capture.image.height()));
    co_return;
}

void EditorCoordinator::startDocumentCleanUp()
{
    // Documents are not written yet, so there is nothing to clean up.
}
