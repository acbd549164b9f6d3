#pragma once

#include "App/CaptureFlowAdapters.h"
#include "PostCaptureKit/PreviewPanel.h"
#include "PostCaptureKit/SystemPreviewScreens.h"

#include <functional>
#include <memory>

/// The app's one preview stack behind the capture flow's preview port. The stack's card actions belong to the
/// capture coordinator, which is built after the port, so the stack is made on first use.
class AppPreviewPresenter final : public PreviewPresenting {
public:
    explicit AppPreviewPresenter(Async::Clock& clock);
    ~AppPreviewPresenter() override;

    /// Set once the capture coordinator exists.
    std::function<PreviewActions()> actions;

    void show(const PreviewContent& content, std::optional<Async::Duration> closeAfter) override;
    void showNotice(const PreviewNotice& notice, std::optional<quint32> displayID,
        std::optional<Async::Duration> closeAfter, std::function<void()> action) override;

    /// The stack, made on first use.
    PreviewStack& stack();

private:
    Async::Clock& m_clock;
    std::unique_ptr<SystemPreviewScreens> m_screens;
    std::unique_ptr<PreviewPanelMaker> m_panels;
    std::unique_ptr<PreviewStack> m_stack;
    std::unique_ptr<PreviewStackPresenter> m_presenter;
};
