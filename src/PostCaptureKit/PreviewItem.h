#pragma once

#include "Platform/Async/Cancellation.h"
#include "PostCaptureKit/PreviewContent.h"
#include "PostCaptureKit/PreviewItemAction.h"
#include "PostCaptureKit/PreviewLayout.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class PreviewCardModel;
class PreviewCardView;
class PreviewDragHost;
class PreviewPanelFactory;
class PreviewWindow;

/// One card on screen: its content, its panel, the drag host that draws it and the model its view follows.
class PreviewItem : public std::enable_shared_from_this<PreviewItem> {
public:
    using Action = PreviewItemAction;

    /// Builds the card: model, panel, drag host and view, with the drag host's callbacks wired to this item.
    static std::shared_ptr<PreviewItem> make(PreviewContent content, PreviewLayout::Card card,
        std::optional<Async::Duration> closeAfter, const PreviewStrings& strings, PreviewPanelFactory& panels);
    ~PreviewItem();

    PreviewContent content;
    PreviewLayout::Card card;
    std::optional<Async::Duration> closeAfter;
    std::unique_ptr<PreviewCardModel> model;
    std::unique_ptr<PreviewWindow> panel; ///< none once the card was dismissed (the panel then frees itself)
    QPointer<PreviewDragHost> dragHost;
    QPointer<PreviewCardView> view;
    std::optional<Async::CancellationToken> closeTask;
    std::optional<Async::CancellationToken> flashTask;
    bool isDragging = false;
    std::function<void(Action)> onAction;
    std::function<void(bool)> onHover;
    std::function<void(bool)> onDragEnded;

private:
    PreviewItem() = default;
};
