#pragma once

#include "Platform/Async/Clock.h"
#include "PostCaptureKit/PreviewContent.h"
#include "PostCaptureKit/PreviewNotice.h"

#include <functional>
#include <optional>

/// The floating preview cards and the one notice panel, as the capture flow sees them. `PreviewStack` is the real
/// one.
class PreviewPresenting {
public:
    virtual ~PreviewPresenting() = default;

    /// What the cards' buttons do; set once the flow that owns those actions exists.
    virtual void setActions(PreviewActions actions) = 0;
    /// Adds a card; with no `closeAfter` it stays until the user closes it.
    virtual void show(PreviewContent content, std::optional<Async::Duration> closeAfter) = 0;
    /// Shows the notice, or updates the one on screen in place.
    virtual void showNotice(const PreviewNotice& notice, std::optional<quint32> displayID,
        std::optional<Async::Duration> closeAfter, std::function<void()> action = {})
        = 0;
};

/// Shows nothing: for benchmarks and flows that never show a card.
class NullPreviewPresenter final : public PreviewPresenting {
public:
    void setActions(PreviewActions) override { }
    void show(PreviewContent, std::optional<Async::Duration>) override { }
    void showNotice(const PreviewNotice&, std::optional<quint32>, std::optional<Async::Duration>,
        std::function<void()>) override
    {
    }
};
