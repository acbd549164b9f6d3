#pragma once

#include "App/Scrolling/AutoScrollDriver.h"
#include "ScrollingKit/ScrollingArea.h"
#include "ScrollingKit/ScrollingCapture.h"

#include <memory>

/// What the scrolling capture works with once an area is chosen: the capture of that area, and the desktop's
/// pointer and wheel that Scroll for Me drives. `DesktopScrolling` is the real one; tests pass a fake. GUI thread;
/// the flow holds a reference, so it must outlive the flow.
class ScrollingCapturing {
public:
    virtual ~ScrollingCapturing() = default;

    /// The capture of `area`, not started.
    virtual std::unique_ptr<ScrollingCapture> makeCapture(const ScrollingArea& area) = 0;
    /// The pointer, the wheel and the window list for Scroll for Me: made on the first call, the same one after.
    virtual AutoScrollInput& input() = 0;
};

/// Captures on the X server's screen stream and the X display's pointer and wheel; `ownProcessID` names our
/// windows, which the captures leave out and the pointer passes over.
class DesktopScrolling final : public ScrollingCapturing {
public:
    explicit DesktopScrolling(qint32 ownProcessID);

    std::unique_ptr<ScrollingCapture> makeCapture(const ScrollingArea& area) override;
    AutoScrollInput& input() override;

private:
    qint32 m_ownProcessID;
    std::unique_ptr<AutoScrollInput> m_input;
};
