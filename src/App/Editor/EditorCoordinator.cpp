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

QCoro::Task<> EditorCoordinator::removeAllDocuments()
{
    Log::app().info(QStringLiteral("Stand-in: removeAll, the document library lists no packages yet"));
    const int removed = 0;
    log(QStringLiteral("Documents: all %1 removed from Settings").arg(removed));
    co_return;
}
