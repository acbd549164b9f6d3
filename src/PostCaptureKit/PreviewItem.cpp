/*
 * Assembles one card and ties its widgets' callbacks to the item that owns it. User input comes
 * from the drag host and the view, updates the item's model or state, and goes on to whatever
 * onAction, onHover and onDragEnded hold. The callbacks look the item up through a weak pointer,
 * because the panel can outlive the item and a strong one would keep the item alive.
 */
#include "PostCaptureKit/PreviewItem.h"

#include "PostCaptureKit/PreviewCardModel.h"
#include "PostCaptureKit/PreviewCardView.h"
#include "PostCaptureKit/PreviewDragHost.h"
#include "PostCaptureKit/PreviewWindow.h"

std::shared_ptr<PreviewItem> PreviewItem::make(PreviewContent content, PreviewLayout::Card card,
    std::optional<Async::Duration> closeAfter, const PreviewStrings& strings, PreviewPanelFactory& panels)
{
    // Plain new, since std::make_shared cannot reach the private constructor.
    std::shared_ptr<PreviewItem> item(new PreviewItem);
    item->content = std::move(content);
    item->card = card;
    item->closeAfter = closeAfter;
    // Reads item->content, because the parameter was moved from above.
    item->model = std::make_unique<PreviewCardModel>(item->content.fileURL.has_value());

    auto* host = new PreviewDragHost(item->content.image, card.image, card.size);
    std::weak_ptr<PreviewItem> weak = item;
    auto* view = new PreviewCardView(card.size, strings, item->model.get(), host, item->content.video,
        [weak](Action action) {
            if (auto self = weak.lock(); self && self->onAction)
                self->onAction(action);
        });
    item->dragHost = host;
    item->view = view;
    item->panel = panels.makePanel(card.size.toSize(), view);
    item->panel->setAccessibilityLabel(strings.preview);

    host->onHover = [weak](bool hovered) {
        auto self = weak.lock();
        // Repeated reports of the same state stop here; the model is updated first, so onHover's
        // receiver already finds the new state in it.
        if (!self || hovered == self->model->isHovered())
            return;
        self->model->setHovered(hovered);
        if (self->onHover)
            self->onHover(hovered);
    };
    // Decided once: a GIF opens, everything else goes to the editor.
    const Action doubleClickAction
        = item->content.video && item->content.video->kind == PreviewVideo::Kind::gif ? Action::open : Action::edit;
    host->onDoubleClick = [weak, doubleClickAction] {
        if (auto self = weak.lock(); self && self->onAction)
            self->onAction(doubleClickAction);
    };
    // Read when the drag starts, so a file saved in the meantime is the one dragged.
    host->fileURL = [weak]() -> std::optional<QUrl> {
        auto self = weak.lock();
        if (!self)
            return std::nullopt;
        // The saved file wins over the temporary one; with neither, the drag host falls back to
        // PNG data.
        return self->content.fileURL ? self->content.fileURL : self->content.temporaryFileURL;
    };
    host->onDragStarted = [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // A pending close is cancelled so that the card does not vanish in the middle of a drag.
        self->isDragging = true;
        if (self->closeTask) {
            self->closeTask->cancel();
            self->closeTask.reset();
        }
    };
    host->onDragEnded = [weak](bool dropped) {
        auto self = weak.lock();
        if (!self)
            return;
        self->isDragging = false;
        if (self->onDragEnded)
            self->onDragEnded(dropped);
    };
    return item;
}

PreviewItem::~PreviewItem()
{
    if (closeTask)
        closeTask->cancel();
    if (flashTask)
        flashTask->cancel();
    // A panel never dismissed (the stack went away) still frees itself.
    if (panel) {
        // The panel is hidden first, then released from the unique_ptr, which would otherwise
        // delete it at once.
        panel->orderOut();
        panel.release()->deleteWhenHidden();
    }
}
