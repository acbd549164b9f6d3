/*
 * Keeps every requested editor input and card in a list, in order of arrival, and logs its size in
 * pixels.
 */
#include "App/EditorCoordinator.h"

#include "CoreKit/Log.h"

EditorCoordinator::EditorCoordinator(std::shared_ptr<DocumentLibrary> library)
    : library(std::move(library))
{
}

void EditorCoordinator::open(const EditorInput& input)
{
    m_opened.append(input);
    Log::app().info(QStringLiteral("Editor (not yet available): %1×%2 px image not opened")
                        .arg(input.image.width())
                        .arg(input.image.height()));
}

QCoro::Task<> EditorCoordinator::edit(PreviewContent content)
{
    m_edited.append(content);
    Log::app().info(QStringLiteral("Editor (not yet available): card of %1×%2 px not opened")
                        .arg(content.image.width())
                        .arg(content.image.height()));
    // Nothing is awaited before this, so the request is already stored when the caller gets the
    // task.
    co_return;
}
