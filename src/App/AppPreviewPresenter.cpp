/*
 * Builds the preview stack lazily and passes each request on to it. Both show calls first go
 * through stack(), which makes the screens, panel maker, stack and presenter together once, then
 * returns that same stack.
 */
#include "App/AppPreviewPresenter.h"

AppPreviewPresenter::AppPreviewPresenter(Async::Clock& clock)
    : m_clock(clock)
{
}

AppPreviewPresenter::~AppPreviewPresenter() = default;

PreviewStack& AppPreviewPresenter::stack()
{
    if (!m_stack) {
        m_screens = std::make_unique<SystemPreviewScreens>();
        m_panels = std::make_unique<PreviewPanelMaker>(*m_screens);
        // actions is read only here, so it must be set before the first preview; unset, the stack
        // gets default-made PreviewActions.
        m_stack = std::make_unique<PreviewStack>(PreviewStrings::localized(), actions ? actions() : PreviewActions(),
            PreviewLayout(), *m_screens, *m_panels, m_clock);
        m_presenter = std::make_unique<PreviewStackPresenter>(*m_stack);
    }
    return *m_stack;
}

void AppPreviewPresenter::show(const PreviewContent& content, std::optional<Async::Duration> closeAfter)
{
    stack();
    m_presenter->show(content, closeAfter);
}

void AppPreviewPresenter::showNotice(const PreviewNotice& notice, std::optional<quint32> displayID,
    std::optional<Async::Duration> closeAfter, std::function<void()> action)
{
    stack();
    m_presenter->showNotice(notice, displayID, closeAfter, std::move(action));
}
