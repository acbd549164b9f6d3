/*
 * Names the reasons an overlay can end and supplies an overlay that is over from the start.
 * NullAreaSelecting::makeOverlay ignores its arguments and returns an EndedOverlay, which reports
 * escape and gives no choice.
 */
#include "OverlayKit/SelectionOverlay.h"

QString SelectionOverlay::rawValue(EndReason reason)
{
    switch (reason) {
    case EndReason::selected:
        return QStringLiteral("selected");
    case EndReason::escape:
        return QStringLiteral("escape");
    case EndReason::cancelled:
        return QStringLiteral("cancelled");
    case EndReason::resignedActive:
        return QStringLiteral("resignedActive");
    case EndReason::spaceChanged:
        return QStringLiteral("spaceChanged");
    case EndReason::displaysChanged:
        return QStringLiteral("displaysChanged");
    }
    // Reached only by a value outside the enumerators, which gives a null string. With no default
    // label, a compiler can warn when a new enumerator lacks its case.
    return {};
}

namespace {

class EndedOverlay final : public SelectionOverlay {
public:
    void setOnFirstFrame(std::function<void(Async::Instant)>) override { }
    void setKeepsFocusAfterAreaSelection(bool) override { }
    std::optional<Workspace::RunningApplication> previousApp() const override { return std::nullopt; }
    std::optional<EndReason> endReason() const override { return EndReason::escape; }
    void show(const DisplayCapture&) override { }
    void activate(std::optional<WindowPicker>) override { }
    // Waits for nothing, so a caller goes on at once, whether or not show() or activate() came
    // first.
    QCoro::Task<std::optional<Choice>> result() override { co_return std::nullopt; }
    void cancel() override { }
};

} // namespace

std::unique_ptr<SelectionOverlay> NullAreaSelecting::makeOverlay(
    SelectionOverlay::Mode, const QString&, const std::optional<QString>&, QPointF)
{
    return std::make_unique<EndedOverlay>();
}
