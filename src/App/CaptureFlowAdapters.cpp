/*
 * Forwards the capture flow's abstract calls to the real selection overlay, preview stack and text
 * recognizer, adding no behaviour of its own beyond lifetime handling. Overlays are made one per
 * call and owned by their adapter, the preview stack is only watched, and the recognizer is held
 * by value.
 */
#include "App/CaptureFlowAdapters.h"

namespace {

// Owns the overlay it wraps, so dropping the adapter destroys the overlay with it.
class OverlayAdapter final : public SelectionOverlay {
public:
    explicit OverlayAdapter(std::unique_ptr<AreaSelectionOverlay> overlay)
        : m_overlay(std::move(overlay))
    {
    }
    // Replaces any handler set earlier; set it before `show` so that the first frame isn't missed.
    void setOnFirstFrame(std::function<void(Async::Instant)> handler) override
    {
        m_overlay->onFirstFrame = std::move(handler);
    }
    void setKeepsFocusAfterAreaSelection(bool keeps) override { m_overlay->keepsFocusAfterAreaSelection = keeps; }
    std::optional<RunningApplication> previousApp() const override { return m_overlay->previousApp(); }
    std::optional<EndReason> endReason() const override { return m_overlay->endReason(); }
    void show(const DisplayCapture& capture) override { m_overlay->show(capture); }
    void activate(std::optional<WindowPicker> windows) override { m_overlay->activate(std::move(windows)); }
    QCoro::Task<std::optional<Choice>> result() override { return m_overlay->result(); }
    void cancel() override { m_overlay->cancel(); }

private:
    std::unique_ptr<AreaSelectionOverlay> m_overlay;
};

} // namespace

std::unique_ptr<SelectionOverlay> SystemAreaSelecting::makeOverlay(SelectionOverlay::Mode mode,
    const QString& accessibilityLabel, const std::optional<QString>& accessibilityHelp, QPointF pointer)
{
    return std::make_unique<OverlayAdapter>(
        std::make_unique<AreaSelectionOverlay>(mode, accessibilityLabel, accessibilityHelp, pointer));
}

void SystemAreaSelecting::prewarmPanels()
{
    AreaSelectionOverlay::prewarmPanels();
}

// Once the stack is destroyed the content is dropped silently; callers get no sign of it.
void PreviewStackPresenter::show(const PreviewContent& content, std::optional<Async::Duration> closeAfter)
{
    if (m_stack)
        m_stack->show(content, closeAfter);
}

void PreviewStackPresenter::showNotice(const PreviewNotice& notice, std::optional<quint32> displayID,
    std::optional<Async::Duration> closeAfter, std::function<void()> action)
{
    // Without a stack the action is dropped too and doesn't run.
    if (m_stack)
        m_stack->showNotice(notice, displayID, closeAfter, std::move(action));
}

// The inner task is a local of this coroutine, so it lives until the recognition ends; an
// exception from it passes on to whoever awaits this one.
QCoro::Task<Recognition> TextRecognizerAdapter::recognize(QImage image, double scale, bool joinsLines)
{
    auto task = m_recognizer.recognize(image, scale, joinsLines);
    co_return co_await task;
}

QCoro::Task<> TextRecognizerAdapter::prewarm()
{
    auto task = m_recognizer.prewarm();
    co_await task;
}
